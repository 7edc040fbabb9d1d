// Which encoding text files are in where the tests run.
#pragma once

namespace kalvora::testing {

inline constexpr unsigned utf8_code_page = 65001;
inline constexpr unsigned windows_1252 = 1252;

// The code page of text files: the ANSI code page on Windows (1252 in
// Western Europe and the Americas, or UTF-8 with that system option), UTF-8
// elsewhere. Tests hold cases for UTF-8 and 1252 and skip under others.
unsigned file_code_page();

}  // namespace kalvora::testing
