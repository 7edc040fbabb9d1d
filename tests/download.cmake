# The loopback server in test_support runs a Python script and makes its
# certificates with the openssl command; both are found here, at configure time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(KALVORA_OPENSSL_EXECUTABLE openssl REQUIRED)
target_compile_definitions(test_support PRIVATE
  KALVORA_PYTHON_EXECUTABLE="${Python3_EXECUTABLE}"
  KALVORA_OPENSSL_EXECUTABLE="${KALVORA_OPENSSL_EXECUTABLE}"
  KALVORA_LOOPBACK_SERVER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/support/loopback_server.py"
)

add_executable(download_tests
  byte_source_test.cc
  download_run_test.cc
  list_line_test.cc
  member_spans_test.cc
  archive_bombs_test.cc
  real_archives_test.cc
  zip_extraction_test.cc
  file_download_test.cc
  link_pin_test.cc
  sha256_digest_test.cc
  windows_file_name_test.cc
  windows_member_test.cc
)
target_link_libraries(download_tests PRIVATE download test_support GTest::gtest_main)
# The shared corpus of real archives stands beside the source tree; the test
# that reads it skips, saying so, where it is absent.
target_compile_definitions(download_tests PRIVATE
  KALVORA_REAL_ARCHIVES="${wine_drive}${PROJECT_SOURCE_DIR}/../shared/corpus/zips")
gtest_discover_tests(download_tests TEST_PREFIX "download." ${test_discovery}
                     ${loopback_server_properties})

# The test ZIP writer in test_support compresses with each of the ZIP methods.
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
target_link_libraries(test_support PRIVATE
  ZLIB::ZLIB BZip2::BZip2 LibLZMA::LibLZMA PkgConfig::ZSTD)
