#include "platform/files/file_calls.h"

#ifdef _WIN32
#include "platform/files/named_streams.h"
#include "platform/process/owned_handle.h"

#include <windows.h>

namespace kalvora::platform {
namespace {

unsigned long answer(BOOL succeeded) { return succeeded ? 0 : GetLastError(); }

// An elevated administrator's token; anyone else's request to remove a file
// at restart is refused.
bool elevated() {
  HANDLE token_handle = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_handle)) return false;
  const owned_handle token(token_handle);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

}  // namespace

file_calls::file_calls()
    : replace([](const std::wstring& target, const std::wstring& source,
                 const std::wstring& backup) {
        return answer(ReplaceFileW(target.c_str(), source.c_str(), backup.c_str(),
                                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr));
      }),
      move([](const std::wstring& from, const std::wstring& to, unsigned long flags) {
        return answer(MoveFileExW(from.c_str(), to.empty() ? nullptr : to.c_str(), flags));
      }),
      remove([](const std::wstring& path) { return answer(DeleteFileW(path.c_str())); }),
      named_streams([](const std::wstring& file) { return !named_streams_problem(file); }),
      pause([](unsigned long milliseconds) {
        Sleep(milliseconds);
        return true;
      }),
      may_remove_at_restart(elevated) {}

bool in_use(unsigned long error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_USER_MAPPED_FILE;
}

bool held_for_now(unsigned long error) {
  // ReplaceFileW sums up a held file as "unable to remove the replaced
  // file" or "unable to move the replacement"; with a backup name given,
  // both files then still stand under their own names.
  return in_use(error) || error == ERROR_ACCESS_DENIED ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

void clear_read_only(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    static_cast<void>(SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY));
}
}  // namespace kalvora::platform
#endif
