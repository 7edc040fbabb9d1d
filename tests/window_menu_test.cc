// The window messages that open the window menu or start the move or the
// resize loop, which a run refuses, and those that close the window, which
// it never does.
#include "platform/desktop/window_menu.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kalvora::platform {
namespace {

TEST(window_menu, RefusesTheMenuTheMoveAndTheResizeLoopButNeverTheClose) {
  struct message_case {
    const char* name;
    std::uint32_t message;
    std::uintptr_t wparam;
    bool opens;
  };
  const message_case cases[] = {
      {"Alt+Space", 0x0104, 0x20, true},
      {"Alt+F4", 0x0104, 0x73, false},
      {"a right-click in the title bar", 0x00A4, 2, true},
      {"its release", 0x00A5, 2, true},
      {"the menu asked for", 0x007B, 0, true},
      {"SC_KEYMENU", 0x0112, 0xF100, true},
      {"SC_MOUSEMENU from the icon", 0x0112, 0xF093, true},
      {"SC_MOVE from the title bar", 0x0112, 0xF012, true},
      {"SC_SIZE from the left border", 0x0112, 0xF001, true},
      {"SC_SIZE from the bottom-right corner", 0x0112, 0xF008, true},
      {"SC_SIZE from the window menu's Size", 0x0112, 0xF000, true},
      {"SC_MAXIMIZE", 0x0112, 0xF030, false},
      {"SC_CLOSE", 0x0112, 0xF060, false},
      {"SC_MINIMIZE", 0x0112, 0xF020, false},
      {"a left click in the title bar", 0x00A1, 2, false},
      {"a key", 0x0100, 0x20, false},
  };
  for (const auto& c : cases) EXPECT_EQ(opens_window_menu(c.message, c.wparam), c.opens) << c.name;
}

TEST(window_menu, ReadsOnlyWindowsMessages) {
  EXPECT_FALSE(opens_window_menu("xcb_generic_event_t", nullptr));
  EXPECT_FALSE(opens_window_menu(nullptr, nullptr));
}

}  // namespace
}  // namespace kalvora::platform
