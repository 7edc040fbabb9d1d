add_executable(app_tests
  support/qt_test_main.cc
  accessibility_test.cc
  console_lines_test.cc
  console_readme_test.cc
  download_place_test.cc
  download_screen_test.cc
  progress_figures_test.cc
  response_status_test.cc
  run_announcer_test.cc
  status_label_test.cc
  window_test.cc
  window_wait_test.cc
  working_folder_test.cc
)
target_link_libraries(app_tests PRIVATE app test_support Qt6::Test GTest::gtest)
# What the Windows zip's README.txt says of the console, read from the source
# tree; under Wine through the drive that shows the Unix file system.
target_compile_definitions(app_tests PRIVATE
  KALVORA_WINDOWS_README="${wine_drive}${PROJECT_SOURCE_DIR}/scripts/windows/README.txt")
gtest_discover_tests(app_tests TEST_PREFIX "app." ${test_discovery}
                     ${loopback_server_properties})

# The window as Windows itself runs it (Qt's `windows` plugin), for what only
# Windows' own modal loops and messages show; under Wine it needs a display,
# which the Windows test command gives the whole suite.
if(WIN32)
  add_executable(native_window_tests support/native_window_test_main.cc native_window_test.cc)
  target_link_libraries(native_window_tests PRIVATE app test_support Qt6::Test GTest::gtest)
  gtest_discover_tests(native_window_tests TEST_PREFIX "app." ${test_discovery}
                       ${loopback_server_properties})
endif()
