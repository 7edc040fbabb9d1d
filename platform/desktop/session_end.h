// Windows' end of a session (signing out, restarting, shutting down) as a
// window meets it: asked first (WM_QUERYENDSESSION), then told
// (WM_ENDSESSION), after which the program may be ended at any moment, with
// no chance for the work under way to unwind.
#pragma once

#include <cstdint>
#include <string>

namespace kalvora::platform {

// Returns whether a window message (`message`, `wparam`) tells that the
// session ends now: WM_ENDSESSION with wParam TRUE. WM_ENDSESSION with FALSE
// (the end was called off) and the question before it are not. Pure, with
// Windows' values spelled out so that it is tested everywhere.
bool session_ends(std::uint32_t message, std::uintptr_t wparam);

// The same for the native message that Qt hands a native event filter as
// `type` and `message`; false for every other system's.
bool session_ends(const char* type, const void* message);

// While it lives, Windows shows `reason` beside the program's name when the
// session is to end and the program has not yet answered, so that the user
// knows what signing out would cut short. `window` is the top-level
// window's handle (an HWND); nothing happens on other systems. Must live on
// the thread that made the window.
class end_of_session_reason {
 public:
  end_of_session_reason(std::uintptr_t window, const std::string& reason);
  ~end_of_session_reason();
  end_of_session_reason(const end_of_session_reason&) = delete;
  end_of_session_reason& operator=(const end_of_session_reason&) = delete;

  // Whether Windows took the reason.
  bool given() const { return given_; }

 private:
  std::uintptr_t window_ = 0;
  bool given_ = false;
};

}  // namespace kalvora::platform
