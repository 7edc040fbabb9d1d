add_executable(links_tests
  file_rewrite_test.cc
  ini_document_test.cc
  link_file_place_test.cc
  link_list_file_test.cc
  value_resolution_test.cc
)
target_link_libraries(links_tests PRIVATE links test_support GTest::gtest_main)
gtest_discover_tests(links_tests TEST_PREFIX "links." ${test_discovery})
