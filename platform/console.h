// Console lines on standard output.
#pragma once

#include <string>
#include <string_view>

namespace kalvora::platform {

// Returns `text` (UTF-8) with its control characters, line breaks included,
// written as escapes such as "\n" and "\x1b", and bytes that are not UTF-8 as
// "\xNN", so that it always prints as one line.
std::string one_line(std::string_view text);

// Prints `utf8_line` as one line (see one_line) on standard output and
// flushes, so the line is seen at once even when output goes to a pipe or a
// file.
void print_console_line(std::string_view utf8_line);

}  // namespace kalvora::platform
