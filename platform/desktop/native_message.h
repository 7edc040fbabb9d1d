// A native message as Qt hands it to a native event filter, read as the
// Windows window message it carries.
#pragma once

#include <cstdint>
#include <optional>

namespace kalvora::platform {

struct window_message {
  std::uint32_t message = 0;
  std::uintptr_t wparam = 0;
};

// Returns the window message in `message` when `type` names Windows' own
// ("windows_generic_MSG"); nothing for every other system's.
std::optional<window_message> windows_message(const char* type, const void* message);

}  // namespace kalvora::platform
