// What a path names, asked in a way that takes a path of any length. MinGW's
// std::filesystem asks msvcrt's _wstat64, which Windows answers "not found"
// for every path in the extended form ("\\?\C:\..."): past MAX_PATH a folder
// would read as missing and a file as absent. Windows' own calls take that
// form, so every question about a path's existence, kind or identity on
// Windows goes through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kalvora::platform {

enum class path_kind {
  missing,
  file,
  // A folder, or a link or junction to one: Windows marks those as folders
  // too, and std::filesystem::status follows links elsewhere.
  folder,
};

// Returns what `path` names. A path that names nothing, also one whose
// parent folder is missing, is `missing` with `error` clear; a question the
// system can't answer (access denied, a volume that is gone) sets `error`,
// on Windows of windows_category, and returns `missing`.
path_kind kind_of(const std::filesystem::path& path, std::error_code& error);

// Returns whether `first` and `second` name the same file or folder, by the
// volume and the file's own number, so that two spellings, a hard link or a
// share's name of a local file compare equal. A path that names nothing is
// no match; a question the system can't answer sets `error` and returns
// false.
bool same_file(const std::filesystem::path& first, const std::filesystem::path& second,
               std::error_code& error);

// Returns the size of the file `path`, or nothing where it names no file
// (a folder, nothing at all) or the system can't be asked.
std::optional<std::uint64_t> file_size(const std::filesystem::path& path);

#ifdef _WIN32
// True for the GetLastError answers to a path under which nothing stands: a
// missing file or folder on the way, a file where a folder would be, a name
// no file can have, a share or drive that isn't there.
bool names_nothing(unsigned long error);
#endif

}  // namespace kalvora::platform
