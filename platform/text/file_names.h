// File names and paths: the path separator, paths from and to UTF-8, and
// Windows' rules for a file name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kalvora::platform {

#ifdef _WIN32
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// Converts between the program's UTF-8 strings and filesystem paths; on
// Windows a narrow path would otherwise be read in the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_from_path(const std::filesystem::path& path);

// Returns why `name` (UTF-8) can't be a file name under Windows' rules, which
// apply everywhere so that every build accepts and refuses the same names;
// returns nothing for a good name.
std::optional<std::string> windows_file_name_problem(std::string_view name);

}  // namespace kalvora::platform
