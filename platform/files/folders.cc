/*
 * Lists a folder's entries and makes a folder with its missing parents, through Win32 calls on
 * Windows and std::filesystem elsewhere. The Windows half makes a path absolute first and puts it
 * in the extended form just before handing it to the system. Failures come back as error codes,
 * and a listing that breaks off keeps the entries gathered so far.
 */
#include "platform/files/folders.h"

#ifdef _WIN32
#include "platform/files/entry_kind.h"
#include "platform/files/long_path.h"
#include "platform/text/system_message.h"

#include <windows.h>

#include <memory>
#include <string>
#endif

namespace kalvora::platform {

#ifdef _WIN32
namespace {

// Falls back to the path as given when it can't be made absolute, so the system call that follows
// reports the error.
std::wstring absolute_native(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).native();
}

// FILETIME counts 100-nanosecond ticks since 1601; the system clock since
// 1970.
std::chrono::system_clock::time_point time_of(const FILETIME& time) {
  constexpr long long ticks_to_1970 = 116444736000000000LL;
  // The high half is widened before the shift, since a 32-bit value can't be shifted by 32. A tick
  // count of 116444736010000000 leaves 10000000, one second after the start of 1970; earlier times
  // come out negative.
  const long long ticks =
      (static_cast<long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime) - ticks_to_1970;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<long long, std::ratio<1, 10000000>>(ticks)));
}

struct find_closer {
  void operator()(HANDLE find) const { FindClose(find); }
};

}  // namespace

std::vector<folder_entry> folder_entries(const std::filesystem::path& folder,
                                         std::error_code& error) {
  error.clear();
  std::vector<folder_entry> entries;
  std::wstring pattern = absolute_native(folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern = extended_form(pattern + L"*");
  WIN32_FIND_DATAW found{};
  // FindExInfoBasic leaves out the 8.3 name, which nothing here reads and
  // which costs a lookup per entry.
  HANDLE first = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
  // Checked before the handle gets its owner: unique_ptr skips only null, and INVALID_HANDLE_VALUE
  // isn't null.
  if (first == INVALID_HANDLE_VALUE) {
    error = windows_error(GetLastError());
    return entries;
  }
  const std::unique_ptr<void, find_closer> find(first);
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // The listing holds the reparse tag in dwReserved0, so no entry is
    // opened to learn whether it is a link.
    const entry_kind kind = kind_of_entry(found.dwFileAttributes, found.dwReserved0);
    entries.push_back({std::filesystem::path(name), kind.regular_file, kind.folder,
                       time_of(found.ftLastWriteTime)});
  } while (FindNextFileW(find.get(), &found));
  // The loop ends on a failed FindNextFileW, whose code is read here before `find` closes the
  // handle on return and might change it.
  if (GetLastError() != ERROR_NO_MORE_FILES) error = windows_error(GetLastError());
  return entries;
}

std::error_code create_folders(const std::filesystem::path& folder) {
  const std::wstring whole = absolute_native(folder);
  if (CreateDirectoryW(extended_form(whole).c_str(), nullptr)) return {};
  const DWORD error = GetLastError();
  // A file of that name gives this code too, so only a directory counts as success.
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(extended_form(whole).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return {};
    return windows_error(error);
  }
  if (error != ERROR_PATH_NOT_FOUND) return windows_error(error);
  // A missing parent first; a root that is missing (no such drive) ends the
  // climb with its own error.
  const std::filesystem::path parent = std::filesystem::path(whole).parent_path();
  // A root is its own parent, so without this test the recursion would never end.
  if (parent.empty() || parent.native() == whole) return windows_error(error);
  if (const std::error_code parent_error = create_folders(parent)) return parent_error;
  // With only C:\a standing, C:\a\b\c fails at first, the recursion makes C:\a\b, and this second
  // attempt makes c.
  if (CreateDirectoryW(extended_form(whole).c_str(), nullptr) ||
      GetLastError() == ERROR_ALREADY_EXISTS)
    return {};
  return windows_error(GetLastError());
}

#else

std::vector<folder_entry> folder_entries(const std::filesystem::path& folder,
                                         std::error_code& error) {
  error.clear();
  std::vector<folder_entry> entries;
  std::filesystem::directory_iterator iterator(folder, error);
  for (; !error && iterator != std::filesystem::directory_iterator(); iterator.increment(error)) {
    std::error_code unknown;
    // Asked first because the two checks below follow links. Each call overwrites `unknown`, so
    // the entry is judged by the last one: if its time can't be read, it is listed as neither file
    // nor folder.
    const bool link = iterator->is_symlink(unknown);
    const bool regular = !link && iterator->is_regular_file(unknown);
    const bool folder = !link && iterator->is_directory(unknown);
    const auto written = iterator->last_write_time(unknown);
    // A time that can't be read counts as the latest: nothing is judged
    // old on a guess.
    entries.push_back({iterator->path().filename(), regular && !unknown, folder && !unknown,
                       unknown ? std::chrono::system_clock::time_point::max()
                               : std::chrono::file_clock::to_sys(written)});
  }
  return entries;
}

std::error_code create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return error;
}

#endif

}  // namespace kalvora::platform
