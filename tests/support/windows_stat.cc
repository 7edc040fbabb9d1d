// msvcrt's _wstat64 as Windows answers it. Windows' msvcrt.dll refuses every
// path that holds '?' with ENOENT, so "\\?\C:\..." reads as missing (MinGW-w64's
// runtime documents it); Wine's msvcrt accepts such paths. MinGW's
// std::filesystem asks _wstat64 for exists, status, is_directory and
// equivalent, so under Wine the tests would pass where Windows fails. The
// Windows tests link libstdc++ statically with its import of _wstat64
// wrapped (see tests/CMakeLists.txt), so std::filesystem answers here as on
// Windows.
#ifdef _WIN32
#include <sys/stat.h>

#include <cerrno>
#include <cwchar>

namespace {

using stat_call = int (*)(const wchar_t* path, struct _stat64* buffer);

}  // namespace

extern "C" {
// The import slot that the linker's --wrap renames: libstdc++ calls
// _wstat64 through it, as a DLL import.
extern stat_call __real___imp__wstat64;
int windows_wstat64(const wchar_t* path, struct _stat64* buffer);
stat_call __wrap___imp__wstat64 = windows_wstat64;
}

int windows_wstat64(const wchar_t* path, struct _stat64* buffer) {
  if (std::wcschr(path, L'?') != nullptr) {
    errno = ENOENT;
    return -1;
  }
  return __real___imp__wstat64(path, buffer);
}
#endif
