#include "platform/file_replace.h"
#include "platform/file_names.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <string>
#else
#include <cstdio>
#include <cerrno>
#endif

namespace kalvora::platform {

#ifdef _WIN32
bool call_replace_file(const std::wstring& target, const std::wstring& source,
                       const std::wstring& backup) {
  return ReplaceFileW(target.c_str(), source.c_str(), backup.c_str(),
                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
}

namespace {

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Beside the target, so the old file never has to leave its volume.
std::filesystem::path backup_of(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         (L".kalvora-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter) + L".old");
}

[[noreturn]] void fail(const char* what, DWORD error, const std::filesystem::path& source,
                       const std::filesystem::path& target) {
  throw std::filesystem::filesystem_error(
      what, source, target, std::error_code(static_cast<int>(error), std::system_category()));
}

}  // namespace
#endif

void replace_file(const std::filesystem::path& source,
                  const std::filesystem::path& target,
                  [[maybe_unused]] const system_calls& system) {
#ifdef _WIN32
  // Wine's ReplaceFileW refuses relative paths, and a backup name beside a
  // relative target would depend on the working folder twice.
  const std::filesystem::path new_file = std::filesystem::absolute(source);
  const std::filesystem::path old_file = std::filesystem::absolute(target);
  const std::filesystem::path backup = backup_of(old_file);
  const std::wstring new_mark = new_file.native() + L":Zone.Identifier";
  const std::wstring old_mark = old_file.native() + L":Zone.Identifier";
  const bool new_file_marked = exists(new_mark);

  // ReplaceFileW keeps the target's identity and security descriptor. It
  // also copies over the old file's named streams that the new one lacks, so
  // an unmarked file would inherit the old mark of the internet and its
  // stale address; that stream is removed again afterwards.
  if (system.replace(old_file.native(), new_file.native(), backup.native())) {
    // The backup is the old file, no longer needed; a backup that can't be
    // removed is a stray file, not a failed replace.
    DeleteFileW(backup.c_str());
    if (!new_file_marked && !DeleteFileW(old_mark.c_str()) &&
        GetLastError() != ERROR_FILE_NOT_FOUND)
      fail("replaced the file, but cannot remove the old file's internet mark from it",
           GetLastError(), source, target);
    return;
  }
  const DWORD error = GetLastError();
  // ReplaceFileW only replaces: a first write is a plain move.
  if (error == ERROR_FILE_NOT_FOUND && !exists(old_file.native()) &&
      !exists(backup.native())) {
    if (MoveFileExW(new_file.c_str(), old_file.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return;
    fail("cannot move the file into place", GetLastError(), source, target);
  }
  // With ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 the old file already stands,
  // intact, under the backup name and the target is gone; moving it back
  // keeps the target untouched.
  if (!exists(old_file.native()) && exists(backup.native()) &&
      !MoveFileExW(backup.c_str(), old_file.c_str(), 0))
    fail(("cannot replace the file, and the old file is left as " +
          utf8_from_path(backup))
             .c_str(),
         error, source, target);
  fail("cannot replace the file", error, source, target);
#else
  // rename() is atomic on one file system: readers see the old or new file.
  if (std::rename(source.c_str(), target.c_str()) == 0) return;
  throw std::filesystem::filesystem_error(
      "cannot replace the file", source, target,
      std::error_code(errno, std::generic_category()));
#endif
}

}  // namespace kalvora::platform
