// A number of bytes as a message shows it to the user.
#pragma once

#include <cstdint>
#include <string>

namespace kalvora::platform {

// Returns `bytes` in decimal units with one decimal, as file managers and
// the window's progress show sizes: "812 bytes", "1 byte", "1.2 kB",
// "340.0 MB", "2.1 GB", "1.5 TB".
std::string size_text(std::uint64_t bytes);

}  // namespace kalvora::platform
