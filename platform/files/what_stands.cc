#include "platform/files/what_stands.h"

#ifdef _WIN32
#include "platform/files/entry_kind.h"
#include "platform/files/long_path.h"
#include "platform/files/path_kind.h"
#include "platform/process/owned_handle.h"
#include "platform/text/system_message.h"

#include <windows.h>
#else
#include <sys/stat.h>

#include <cerrno>
#endif

namespace kalvora::platform {

#ifdef _WIN32
namespace {

// The attributes leave out the reparse tag, which alone tells a link from a
// file that OneDrive keeps. The file is opened as the reparse point itself,
// for its attributes only, which no program's sharing refuses.
std::uint32_t reparse_tag(const std::filesystem::path& path, std::error_code& error) {
  const owned_handle entry(CreateFileW(
      long_path(path).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!entry ||
      !GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    error = windows_error(GetLastError());
    return 0;
  }
  return tag.ReparseTag;
}

}  // namespace

standing what_stands_at(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  // GetFileAttributesExW answers for a link itself, not for its target.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(long_path(path).c_str(), GetFileExInfoStandard, &data)) {
    if (!names_nothing(GetLastError())) error = windows_error(GetLastError());
    return {};
  }
  std::uint32_t tag = 0;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    tag = reparse_tag(path, error);
    if (error) return {};
  }
  const entry_kind kind = kind_of_entry(data.dwFileAttributes, tag);
  if (kind.folder) return {standing_kind::folder, 0};
  if (!kind.regular_file) return {standing_kind::link, 0};
  return {standing_kind::file, (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

#else

standing what_stands_at(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    // A file on the way answers as a missing one does.
    if (errno != ENOENT && errno != ENOTDIR) error = std::error_code(errno, std::generic_category());
    return {};
  }
  if (S_ISLNK(status.st_mode)) return {standing_kind::link, 0};
  if (S_ISDIR(status.st_mode)) return {standing_kind::folder, 0};
  return {standing_kind::file, static_cast<std::uint64_t>(status.st_size)};
}

#endif

}  // namespace kalvora::platform
