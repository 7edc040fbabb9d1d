// The one line that every message to the user becomes, whatever the names
// and reasons put into it hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvora::platform {

// Returns `text` (UTF-8) with its control characters, line breaks included,
// and its format characters (the bidirectional overrides, zero-width
// characters and the like) written as escapes such as "\n", "\x1b" and
// "\u202e", and bytes that are not UTF-8 as "\xNN", so that it always prints
// as one line and reads in the order it was written.
std::string one_line(std::string_view text);

// As above, cut so that the line shows at most `most_characters` characters
// (at least 1), the last of them "…" where text was left out; an escape or a
// character is never split.
std::string one_line(std::string_view text, std::size_t most_characters);

// Appends `code` to `line` as a backslash, `letter` and `digits` lower-case
// hexadecimal digits: "\x1b" for ('x', 0x1B, 2), "\u2028" for ('u', 0x2028, 4).
void append_escape(std::string& line, char letter, char32_t code, int digits);

// Appends `code` as the shortest of "\xNN", "\uNNNN" and "\UNNNNNNNN".
void append_shortest_escape(std::string& line, char32_t code);

// Whether Unicode classes `code` as a format character (Cf).
bool is_format_character(char32_t code);

}  // namespace kalvora::platform
