add_executable(download_tests
  download_run_test.cc
  list_line_test.cc
)
target_link_libraries(download_tests PRIVATE download test_support GTest::gtest_main)
gtest_discover_tests(download_tests TEST_PREFIX "download." DISCOVERY_MODE PRE_TEST)
