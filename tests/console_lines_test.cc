#include "app/console_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvora {
namespace {

// The window's and the program entry's lines word for word.
TEST(ConsoleLines, EachLineInItsWords) {
  const struct {
    const char* what;
    std::string line;
    const char* expected;
  } cases[] = {
      {"a link not added", link_not_added_line("links.ini, line 3: entry without a key"),
       "Could not add the link: links.ini, line 3: entry without a key"},
      {"a button's action failed", button_failure_line("Download Files", "unknown failure"),
       "Error in 'Download Files': unknown failure"},
      {"QuickEdit left on", console_may_pause_line("the handle is invalid"),
       "The console may pause the program while text is selected in it: the handle is invalid"},
      {"closing the console not held", console_close_unheld_line("no memory"),
       "Closing the console will end the program without cleaning up: no memory"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected) << c.what;
}

}  // namespace
}  // namespace kalvora
