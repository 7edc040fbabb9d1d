// Letter case in ASCII only, for names that protocols and file systems
// compare that way (schemes, hosts, header names, extensions, hexadecimal
// digits), whatever the user's locale says about other letters.
#pragma once

#include <string>
#include <string_view>

namespace kalvora::platform {

// Returns `c` with A to Z turned into a to z; every other byte as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns `text` with A to Z turned into a to z.
std::string ascii_lower(std::string_view text);

// True when `a` and `b` differ at most in the case of ASCII letters.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// True when `text` starts, or ends, with `part`, ASCII letters compared
// without their case.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view part);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view part);

}  // namespace kalvora::platform
