/*
 * Tells Wine from Windows by an export of ntdll, and makes the expected output of a download
 * depend on that.
 */
#include "tests/support/wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::testing {

bool running_under_wine() {
#ifdef _WIN32
  // Windows maps ntdll into every process, so it needs no loading, and this handle needs no
  // release.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

std::string unmarked_line_under_wine(const std::string& file_name, const std::string& folder) {
  if (!running_under_wine()) return "";
  return "File '" + file_name + "' in '" + folder +
         "' was saved without the mark of the internet: its volume keeps no named streams, "
         "where Windows keeps the mark (FAT32, exFAT and many network shares keep none)\n";
}

}  // namespace kalvora::testing
