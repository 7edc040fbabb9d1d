#include "app/console_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvora {
namespace {

// The program entry's lines for a console that Windows' calls refuse to set
// up, which no test can bring about; the window's own lines are checked
// where a click brings them about.
TEST(ConsoleLines, TheEntrysLinesNameWhatTheConsoleWillDo) {
  const struct {
    const char* what;
    std::string line;
    const char* expected;
  } cases[] = {
      {"QuickEdit left on", console_may_pause_line("the handle is invalid"),
       "The console may pause the program while text is selected in it: the handle is invalid"},
      {"closing the console not held", console_close_unheld_line("no memory"),
       "Closing the console will end the program without cleaning up: no memory"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected) << c.what;
}

}  // namespace
}  // namespace kalvora
