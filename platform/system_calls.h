// The calls into the system that tests replace, handed down as one value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kalvora::platform {

// Opens `file` with the desktop's default action and returns at once; returns
// a one-line reason when it can't be started.
using file_opener = std::function<std::optional<std::string>(const std::filesystem::path& file)>;

#ifdef _WIN32
// Windows' ReplaceFileW (target, source, backup); returns whether it
// succeeded, its error left for GetLastError.
using replace_call = std::function<bool(const std::wstring& target, const std::wstring& source,
                                        const std::wstring& backup)>;
#endif

// What the program asks of the system where a test needs another answer: a
// recorder in the desktop opener's place, a replace that fails half-way as
// Windows now and then does, a disk that fills up. The program's entry hands
// down real_system(); tests hand down a copy with a member changed.
struct system_calls {
  file_opener open_file;
#ifdef _WIN32
  replace_call replace;
#endif
  // Staged files fail their writes with "No space left on device" once one
  // would hold more than this many bytes, as on a full disk; none leaves that
  // to the disk.
  std::optional<std::uint64_t> disk_full_after;
};

// Returns the real system: the desktop's opener, ReplaceFileW and the disk's
// own room. It lives as long as the program.
const system_calls& real_system();

}  // namespace kalvora::platform
