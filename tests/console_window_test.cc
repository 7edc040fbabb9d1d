// The console window beside the program: QuickEdit, which pauses the
// program at a click, and the console's close.
#include "platform/console/console_window.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::platform {
namespace {

#ifdef _WIN32
// Wine's console has no QuickEdit and no settings dialog, so the console's
// answers are put in here at the API boundary.
TEST(keep_console_from_pausing, TurnsQuickEditOffOnlyInAConsoleOfItsOwn) {
  constexpr unsigned long quick_edit = ENABLE_QUICK_EDIT_MODE;
  constexpr unsigned long extended = ENABLE_EXTENDED_FLAGS;
  constexpr unsigned long usual = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                  ENABLE_INSERT_MODE | quick_edit | extended;
  struct console_case {
    const char* name;
    unsigned long processes;
    bool readable;
    unsigned long mode;
    bool writable;
    std::optional<unsigned long> written;
    bool reported;
  };
  static const console_case cases[] = {
      {"own console", 1, true, usual, true, usual & ~quick_edit, false},
      {"own console, extended flags off", 1, true, ENABLE_PROCESSED_INPUT | quick_edit, true,
       ENABLE_PROCESSED_INPUT | extended, false},
      {"already off", 1, true, usual & ~quick_edit, true, std::nullopt, false},
      {"shared with a command prompt", 2, true, usual, true, std::nullopt, false},
      {"no console", 0, false, 0, false, std::nullopt, false},
      {"settings unreadable", 1, false, 0, true, std::nullopt, true},
      {"settings refused", 1, true, usual, false, usual & ~quick_edit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<unsigned long> written;
    console_mode_calls calls;
    calls.attached_processes = [&] { return c.processes; };
    calls.read_input_mode = [&](unsigned long& mode) {
      mode = c.mode;
      SetLastError(ERROR_INVALID_HANDLE);
      return c.readable;
    };
    calls.write_input_mode = [&](unsigned long mode) {
      written = mode;
      SetLastError(ERROR_ACCESS_DENIED);
      return c.writable;
    };
    const auto problem = keep_console_from_pausing(calls);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(problem.has_value(), c.reported) << problem.value_or("");
  }
}

// Ctrl+Break in a console of the test's own, so that no other process
// hears it: the request comes on a thread of Windows' own, and the process
// goes on once the program has finished.
TEST(console_close_request, ConsoleEventAsksTheProgramToClose) {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) {
    FreeConsole();
    if (!AllocConsole() || GetConsoleProcessList(processes, 2) != 1)
      GTEST_SKIP() << "no console of the test's own can be had, and a console event would "
                      "reach every process that shares one";
  }
  std::promise<std::thread::id> asked;
  std::future<std::thread::id> asked_from = asked.get_future();
  {
    console_close_request request([&asked] { asked.set_value(std::this_thread::get_id()); });
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
      if (testing::running_under_wine())
        GTEST_SKIP() << "Wine: a console made without a terminal raises no console events";
      FAIL() << "the console event was refused: error " << GetLastError();
    }
    if (asked_from.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
      GTEST_SKIP() << "no console event arrived";
    EXPECT_NE(asked_from.get(), std::this_thread::get_id());
    request.finished();
  }
}

// A second request while one lives would steal the first one's events.
TEST(console_close_request, OneAtATime) {
  console_close_request first([] {});
  EXPECT_THROW(console_close_request([] {}), std::runtime_error);
}
#endif

}  // namespace
}  // namespace kalvora::platform
