add_executable(download_tests
  byte_source_test.cc
  crc32_test.cc
  curl_checked_test.cc
  deflate64_archive_test.cc
  deflate64_decoder_test.cc
  deflate_decoder_test.cc
  download_run_test.cc
  list_line_test.cc
  member_data_test.cc
  member_plan_test.cc
  member_spans_test.cc
  archive_bombs_test.cc
  real_archives_test.cc
  download_messages_test.cc
  unpack_messages_test.cc
  unpacking_room_test.cc
  zip_extraction_test.cc
  file_download_test.cc
  link_pin_test.cc
  promised_kind_test.cc
  run_messages_test.cc
  proxy_failover_test.cc
  redirect_chain_test.cc
  windows_file_name_test.cc
  windows_member_test.cc
)
target_link_libraries(download_tests PRIVATE download download_zip test_support CURL::libcurl
                      GTest::gtest_main)
# The shared corpus of real archives stands beside the source tree; the test
# that reads it skips, saying so, where it is absent.
target_compile_definitions(download_tests PRIVATE
  KALVORA_REAL_ARCHIVES="${wine_drive}${PROJECT_SOURCE_DIR}/../shared/corpus/zips"
  KALVORA_TEST_ARCHIVES="${wine_drive}${CMAKE_CURRENT_SOURCE_DIR}/archives")
gtest_discover_tests(download_tests TEST_PREFIX "download." ${test_discovery}
                     ${loopback_server_properties})

# The proxy sign-in test asks SSPI whether the system offers NTLM.
if(WIN32)
  target_link_libraries(download_tests PRIVATE secur32)
endif()

# The tests of the Deflate decoder and of the CRC-32 hold ISA-L up to zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(download_tests PRIVATE ZLIB::ZLIB)
