// Paths in the form that takes the Win32 API past MAX_PATH without the
// machine's long-path setting.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kalvora::platform {

// Paths of this length or longer are given in the extended form:
// CreateDirectoryW stops 12 characters short of MAX_PATH (260), to leave
// room for an 8.3 name inside the folder.
inline constexpr std::size_t extended_form_from = 248;

// Returns the absolute Windows path `path`, a drive path ("C:\...") or a
// share ("\\server\share\..."), in the extended form ("\\?\C:\...",
// "\\?\UNC\server\share\...") when it has extended_form_from characters or
// more (UTF-16 units on Windows). Windows takes that form verbatim, so it
// comes with the clean-up that Windows would otherwise do: "/" becomes "\",
// repeated separators merge, "." and ".." parts are resolved and trailing
// dots and blanks leave each part. Any other path (shorter, relative, rooted
// without a drive, or already in a "\\?\" or "\\.\" form) is returned
// unchanged. Pure, and the same on every system.
std::wstring extended_form(std::wstring_view path);

// Returns `path` made absolute and in extended_form, ready for a Win32 call
// or a std::filesystem call, which MinGW's runtime hands to the same calls.
// Elsewhere returns `path` unchanged.
std::filesystem::path long_path(const std::filesystem::path& path);

}  // namespace kalvora::platform
