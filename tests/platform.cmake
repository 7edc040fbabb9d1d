add_executable(platform_tests
  ascii_case_test.cc
  console_test.cc
  console_window_test.cc
  disk_space_test.cc
  entry_kind_test.cc
  file_replace_test.cc
  file_update_test.cc
  held_file_pauses_test.cc
  held_files_test.cc
  keyed_fingerprint_test.cc
  link_address_test.cc
  link_sign_in_test.cc
  long_path_test.cc
  message_line_test.cc
  origin_mark_test.cc
  path_kind_test.cc
  process_mark_test.cc
  proxy_rules_test.cc
  session_end_test.cc
  sha256_digest_test.cc
  shell_open_test.cc
  size_text_test.cc
  staged_file_test.cc
  stale_copies_test.cc
  text_encoding_test.cc
  thread_wait_test.cc
  waiting_test.cc
  what_stands_test.cc
  windows_system_test.cc
  window_menu_test.cc
)
target_link_libraries(platform_tests PRIVATE platform test_support GTest::gtest_main)
gtest_discover_tests(platform_tests TEST_PREFIX "platform." ${test_discovery})

# The proxy test sets the user's proxy settings for a moment, so under Wine it
# takes turns with the tests that fetch from the loopback server.
add_executable(system_proxy_tests system_proxy_test.cc)
target_link_libraries(system_proxy_tests PRIVATE platform test_support GTest::gtest_main)
gtest_discover_tests(system_proxy_tests TEST_PREFIX "platform." ${test_discovery}
                     ${loopback_server_properties})
