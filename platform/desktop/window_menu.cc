#include "platform/desktop/window_menu.h"

#include <optional>

#include "platform/desktop/native_message.h"

namespace kalvora::platform {
namespace {

constexpr std::uint32_t wm_contextmenu = 0x007B;
constexpr std::uint32_t wm_ncrbuttondown = 0x00A4;
constexpr std::uint32_t wm_ncrbuttonup = 0x00A5;
constexpr std::uint32_t wm_syskeydown = 0x0104;
constexpr std::uint32_t wm_syscommand = 0x0112;
constexpr std::uintptr_t vk_space = 0x20;
constexpr std::uintptr_t sc_size = 0xF000;
constexpr std::uintptr_t sc_move = 0xF010;
constexpr std::uintptr_t sc_mousemenu = 0xF090;
constexpr std::uintptr_t sc_keymenu = 0xF100;

}  // namespace

bool opens_window_menu(std::uint32_t message, std::uintptr_t wparam) {
  switch (message) {
    case wm_contextmenu:
    case wm_ncrbuttondown:
    case wm_ncrbuttonup:
      return true;
    case wm_syskeydown:
      return wparam == vk_space;
    case wm_syscommand: {
      // The low four bits carry the system's own detail, such as where in
      // the title bar a move began (SC_MOVE | HTCAPTION) or which edge of
      // the border a resize took (SC_SIZE | WMSZ_LEFT).
      const std::uintptr_t command = wparam & 0xFFF0;
      return command == sc_keymenu || command == sc_mousemenu || command == sc_move ||
             command == sc_size;
    }
    default:
      return false;
  }
}

bool opens_window_menu(const char* type, const void* message) {
  const std::optional<window_message> native = windows_message(type, message);
  return native && opens_window_menu(native->message, native->wparam);
}

}  // namespace kalvora::platform
