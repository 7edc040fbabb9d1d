#include "platform/platform.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#include <cerrno>
#endif

namespace kalvora::platform {

void replace_file(const std::filesystem::path& source,
                  const std::filesystem::path& target) {
#ifdef _WIN32
  // ReplaceFileW keeps the target's identity and security descriptor; it only
  // works on an existing target, so a first write falls back to a plain move.
  // When it fails with ERROR_UNABLE_TO_MOVE_REPLACEMENT the old target is
  // already gone and the new file still stands under its own name, so the
  // same move puts it in place instead of leaving no file at all.
  if (ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return;
  DWORD error = GetLastError();
  const bool target_missing =
      error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
  if (target_missing && MoveFileExW(source.c_str(), target.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return;
  if (target_missing) error = GetLastError();
  throw std::filesystem::filesystem_error(
      "cannot replace the file", source, target,
      std::error_code(static_cast<int>(error), std::system_category()));
#else
  // rename() is atomic on one file system: readers see the old or new file.
  if (std::rename(source.c_str(), target.c_str()) == 0) return;
  throw std::filesystem::filesystem_error(
      "cannot replace the file", source, target,
      std::error_code(errno, std::generic_category()));
#endif
}

}  // namespace kalvora::platform
