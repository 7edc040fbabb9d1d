add_executable(app_tests
  support/qt_test_main.cc
  accessibility_test.cc
  console_lines_test.cc
  download_place_test.cc
  download_screen_test.cc
  progress_figures_test.cc
  run_announcer_test.cc
  window_test.cc
  working_folder_test.cc
)
target_link_libraries(app_tests PRIVATE app test_support Qt6::Test GTest::gtest)
gtest_discover_tests(app_tests TEST_PREFIX "app." ${test_discovery}
                     ${loopback_server_properties})
