// The console line that lists the links of a download run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvora {

// Returns `link` (UTF-8) as a quoted literal: single quotes, or double quotes
// when it holds a single quote and no double quote; backslashes, the quote,
// tab, line feed, carriage return and characters that are not printable are
// escaped, as Python's repr() writes a str. Bytes that are not valid UTF-8
// come out as \udc80..\udcff, each byte on its own.
std::string quoted_literal(std::string_view link);

// Returns "[" + the quoted links joined by ", " + "]", each link's password
// written as "***".
std::string list_line(const std::vector<std::string>& links);

}  // namespace kalvora
