/*
 * Creates links for tests and checks that they exist. On Windows a folder link is tried first as a
 * junction, then as a symbolic link, and is_link() confirms each result because a reported success
 * may leave no link. A failed junction must be removed before the second try, which needs the name
 * free. Elsewhere the standard library makes symbolic links, and its error text becomes the reason
 * returned.
 */
#include "tests/support/file_links.h"

#include <system_error>

#include "tests/support/wine.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#endif

namespace kalvora::testing {
namespace {

#ifdef _WIN32
// SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: in developer mode anyone may
// make a symbolic link; elsewhere only an administrator.
constexpr DWORD unprivileged = 0x2;

// The mount point's REPARSE_DATA_BUFFER, which only the driver kit declares.
struct mount_point_data {
  DWORD tag;
  // Counts the bytes after the first eight, which are the tag, this field and `reserved`.
  WORD data_length;
  WORD reserved;
  // Offsets and lengths are in bytes, counted from the start of `names`; the lengths leave out the
  // terminating zeros.
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  WCHAR names[MAXIMUM_REPARSE_DATA_BUFFER_SIZE / sizeof(WCHAR)];
};

// Turns the empty folder `link` into a junction to `target`; returns 0 or
// the GetLastError code.
DWORD make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
  // A junction stores an absolute path in the NT object namespace, hence the prefix and the call
  // to absolute().
  const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).native();
  const std::size_t bytes = substitute.size() * sizeof(WCHAR);
  // Both names need room for a terminating zero.
  if (bytes + 2 * sizeof(WCHAR) > sizeof(mount_point_data::names)) return ERROR_FILENAME_EXCED_RANGE;
  // An entry already at `link` makes this fail, and the early return leaves that entry alone.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return GetLastError();
  const HANDLE folder =
      CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD error = 0;
  if (folder == INVALID_HANDLE_VALUE) {
    error = GetLastError();
  } else {
    mount_point_data data{};
    data.tag = IO_REPARSE_TAG_MOUNT_POINT;
    // The zeroed buffer supplies both terminating zeros.
    std::memcpy(data.names, substitute.data(), bytes);
    data.substitute_length = static_cast<WORD>(bytes);
    // An empty print name after the substitute's terminating zero.
    data.print_offset = static_cast<WORD>(bytes + sizeof(WCHAR));
    // The four offset and length fields, the substitute name and two zeros. For the target C:\a
    // the substitute is 8 characters or 16 bytes, so print_offset is 18, data_length is 28, and 36
    // bytes go to the driver.
    data.data_length = static_cast<WORD>(4 * sizeof(WORD) + bytes + 2 * sizeof(WCHAR));
    DWORD returned = 0;
    if (!DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &data, 8 + data.data_length, nullptr, 0,
                         &returned, nullptr))
      error = GetLastError();
    // Closed before the removal below, since the handle shares nothing and would keep the folder
    // from being deleted.
    CloseHandle(folder);
  }
  // Leaves no plain folder behind, so that the caller can try a symbolic link under the same name.
  if (error != 0) RemoveDirectoryW(link.c_str());
  return error;
}

std::string words_of(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

std::string refused(const std::string& what) {
  return (running_under_wine() ? "Wine makes no links: " : "Windows made no link: ") + what;
}
#endif

}  // namespace

std::optional<std::string> make_folder_link(const std::filesystem::path& link,
                                            const std::filesystem::path& target) {
#ifdef _WIN32
  const DWORD junction = make_junction(link, target);
  if (junction == 0 && is_link(link)) return std::nullopt;
  // The call succeeded but no link stands there, so what was created is removed to free the name.
  if (junction == 0) RemoveDirectoryW(link.c_str());
  // Wine's CreateSymbolicLinkW answers success and makes nothing.
  const BOOL made = CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                        SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged);
  // Read at once, before is_link() makes calls that may change the last error.
  const DWORD symbolic = made ? 0 : GetLastError();
  if (made && is_link(link)) return std::nullopt;
  return refused("a junction was refused (" + (junction ? words_of(junction) : "none made") +
                 ") and a symbolic link too (" +
                 (symbolic ? words_of(symbolic) : "CreateSymbolicLinkW made none") + ")");
#else
  std::error_code error;
  // The standard function takes the target first, the reverse of this one's order.
  std::filesystem::create_directory_symlink(target, link, error);
  if (error) return "no symbolic link: " + error.message();
  return std::nullopt;
#endif
}

std::optional<std::string> make_file_link(const std::filesystem::path& link,
                                          const std::filesystem::path& target) {
#ifdef _WIN32
  // Without the directory flag, as Windows keeps file and folder links apart.
  const BOOL made = CreateSymbolicLinkW(link.c_str(), target.c_str(), unprivileged);
  const DWORD error = made ? 0 : GetLastError();
  if (made && is_link(link)) return std::nullopt;
  return refused("a symbolic link to a file was refused (" +
                 (error ? words_of(error) : "CreateSymbolicLinkW made none") + ")");
#else
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  if (error) return "no symbolic link: " + error.message();
  return std::nullopt;
#endif
}

bool is_link(const std::filesystem::path& path) {
#ifdef _WIN32
  // The listing holds the reparse tag; a name surrogate names another entry.
  WIN32_FIND_DATAW found{};
  // The search reports the entry itself, so a link whose target is missing is still found.
  const HANDLE find = FindFirstFileW(path.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  // dwReserved0 holds a reparse tag only when the attribute is set, so the attribute is tested
  // first.
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (found.dwReserved0 & 0x20000000) != 0;
#else
  std::error_code error;
  // symlink_status doesn't follow the link. A missing path gives false, and the error argument
  // keeps failures from throwing.
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
#endif
}

}  // namespace kalvora::testing
