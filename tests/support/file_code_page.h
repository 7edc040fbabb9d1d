// Which encoding text files are in where the tests run.
#pragma once

#include <string>

namespace kalvora::testing {

inline constexpr unsigned utf8_code_page = 65001;
inline constexpr unsigned windows_1252 = 1252;

// The code page of text files: the ANSI code page on Windows (1252 in
// Western Europe and the Americas, or UTF-8 with that system option), UTF-8
// elsewhere. Tests hold cases for UTF-8 and 1252 and skip under others.
unsigned file_code_page();

// `utf8` as a text file holds it here, in file_code_page(). Throws
// std::invalid_argument for a character that the code page can't hold.
std::string file_text(const std::string& utf8);

// A format character that a text file can hold here, in UTF-8, and the
// escape that lines write it as: the right-to-left override, or, in code
// page 1252, which holds none, the soft hyphen (0xAD there).
struct format_character {
  std::string utf8;
  std::string escaped;
};
format_character storable_format_character();

}  // namespace kalvora::testing
