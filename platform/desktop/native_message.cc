/*
 * Copies the message number and wParam out of a native event, so the result doesn't depend on the
 * event's lifetime.
 */
#include "platform/desktop/native_message.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::platform {

std::optional<window_message> windows_message(const char* type, const void* message) {
#ifdef _WIN32
  // strcmp can't take null, and only a matching type makes the cast to MSG below valid.
  if (!type || !message || std::strcmp(type, "windows_generic_MSG") != 0) return std::nullopt;
  const MSG* native = static_cast<const MSG*>(message);
  return window_message{native->message, native->wParam};
#else
  static_cast<void>(type);
  static_cast<void>(message);
  return std::nullopt;
#endif
}

}  // namespace kalvora::platform
