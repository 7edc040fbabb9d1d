// The one line that every message to the user becomes, whatever the names
// and reasons put into it hold.
#pragma once

#include <string>
#include <string_view>

namespace kalvora::platform {

// Returns `text` (UTF-8) with its control characters, line breaks included,
// written as escapes such as "\n" and "\x1b", and bytes that are not UTF-8 as
// "\xNN", so that it always prints as one line.
std::string one_line(std::string_view text);

// Appends `code` to `line` as a backslash, `letter` and `digits` lower-case
// hexadecimal digits: "\x1b" for ('x', 0x1B, 2), "\u2028" for ('u', 0x2028, 4).
void append_escape(std::string& line, char letter, char32_t code, int digits);

}  // namespace kalvora::platform
