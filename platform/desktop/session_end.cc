#include "platform/desktop/session_end.h"

#include <optional>

#include "platform/desktop/native_message.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/text/file_names.h"
#endif

namespace kalvora::platform {
namespace {

constexpr std::uint32_t wm_endsession = 0x0016;

}  // namespace

bool session_ends(std::uint32_t message, std::uintptr_t wparam) {
  return message == wm_endsession && wparam != 0;
}

bool session_ends(const char* type, const void* message) {
  const std::optional<window_message> native = windows_message(type, message);
  return native && session_ends(native->message, native->wparam);
}

end_of_session_reason::end_of_session_reason(std::uintptr_t window, const std::string& reason)
    : window_(window) {
#ifdef _WIN32
  if (window_ == 0) return;
  given_ = ShutdownBlockReasonCreate(reinterpret_cast<HWND>(window_),
                                     path_from_utf8(reason).wstring().c_str()) != 0;
#else
  static_cast<void>(reason);
#endif
}

end_of_session_reason::~end_of_session_reason() {
#ifdef _WIN32
  // Nothing is left to do when Windows refuses: the reason was the window's
  // only for as long as the window lives anyway.
  if (given_) static_cast<void>(ShutdownBlockReasonDestroy(reinterpret_cast<HWND>(window_)));
#endif
}

}  // namespace kalvora::platform
