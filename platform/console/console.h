// Console lines on standard output.
#pragma once

#include <string_view>

namespace kalvora::platform {

// Prints `utf8_line` as one line (see one_line) on standard output and
// flushes, so the line is seen at once even when output goes to a pipe or a
// file.
void print_console_line(std::string_view utf8_line);

}  // namespace kalvora::platform
