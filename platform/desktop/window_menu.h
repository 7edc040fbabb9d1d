// The window menu, the title bar's move loop and the border's resize loop,
// which Windows runs in a modal loop of its own: nothing else on the
// window's thread goes on until the menu closes or the mouse is let go.
#pragma once

#include <cstdint>

namespace kalvora::platform {

// Returns whether a window message (`message`, `wparam`) opens the window
// menu or starts the move or the resize loop: Alt+Space (WM_SYSKEYDOWN with
// VK_SPACE), a right-click in the title bar (WM_NCRBUTTONDOWN,
// WM_NCRBUTTONUP), the menu asked for there (WM_CONTEXTMENU), and the
// commands that the title bar, its icon and the border send (WM_SYSCOMMAND
// with SC_KEYMENU, SC_MOUSEMENU, SC_MOVE, SC_SIZE).
// Closing the window (SC_CLOSE, Alt+F4) is none of them. Pure, with
// Windows' values spelled out so that it is tested everywhere.
bool opens_window_menu(std::uint32_t message, std::uintptr_t wparam);

// Returns whether the native message that Qt hands a native event filter as
// `type` and `message` is one of those; false for every other system's.
bool opens_window_menu(const char* type, const void* message);

}  // namespace kalvora::platform
