/*
 * Tells what a path names, whether two paths lead to one file, and how large a file is, with Win32
 * calls on Windows and std::filesystem elsewhere. On Windows each path goes through long_path
 * first, and names_nothing separates "nothing is there" from "could not be asked" when a path
 * can't be opened. `missing` and `false` stand for both outcomes, so a caller has to look at
 * `error` before acting on them.
 */
#include "platform/files/path_kind.h"

#ifdef _WIN32
#include "platform/files/long_path.h"
#include "platform/process/owned_handle.h"
#include "platform/text/system_message.h"

#include <windows.h>

#include <optional>
#endif

namespace kalvora::platform {

#ifdef _WIN32
bool names_nothing(unsigned long error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_DIRECTORY ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH ||
         error == ERROR_BAD_NET_NAME || error == ERROR_INVALID_DRIVE;
}

namespace {

// The volume and file number of `path`, or nothing when it names nothing
// (`error` clear) or can't be asked (`error` set). Access 0 with backup
// semantics opens a folder as well as a file, and a file that another
// program holds without sharing is still opened for its attributes.
std::optional<BY_HANDLE_FILE_INFORMATION> identity(const std::filesystem::path& path,
                                                   std::error_code& error) {
  const owned_handle file(CreateFileW(long_path(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    // names_nothing only compares numbers, so the second GetLastError still gives the code of the
    // failed open; a system call put between the two could replace it.
    if (!names_nothing(GetLastError())) error = windows_error(GetLastError());
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  // The path has been opened by now, so a failure here is always an error and never "names
  // nothing".
  if (!GetFileInformationByHandle(file.get(), &information)) {
    error = windows_error(GetLastError());
    return std::nullopt;
  }
  return information;
}

}  // namespace

path_kind kind_of(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  const DWORD attributes = GetFileAttributesW(long_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!names_nothing(GetLastError())) error = windows_error(GetLastError());
    return path_kind::missing;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? path_kind::folder : path_kind::file;
}

bool same_file(const std::filesystem::path& first, const std::filesystem::path& second,
               std::error_code& error) {
  error.clear();
  const auto one = identity(first, error);
  if (!one) return false;
  const auto other = identity(second, error);
  // A file number is unique only within its volume, hence the serial number beside its two halves.
  // An empty `other` gives false, with `error` telling whether the question failed.
  return other && one->dwVolumeSerialNumber == other->dwVolumeSerialNumber &&
         one->nFileIndexHigh == other->nFileIndexHigh && one->nFileIndexLow == other->nFileIndexLow;
}

std::optional<std::uint64_t> file_size(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(long_path(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::nullopt;
  // Widened before the shift, since 32 bits can't be shifted by 32: a high half of 1 and a low
  // half of 5 give 4294967301.
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

#else

path_kind kind_of(const std::filesystem::path& path, std::error_code& error) {
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // A missing path may set `error` as well as not_found, and absence is an answer here, not a
  // failure.
  if (status.type() == std::filesystem::file_type::not_found) error.clear();
  if (error || !std::filesystem::exists(status)) return path_kind::missing;
  return std::filesystem::is_directory(status) ? path_kind::folder : path_kind::file;
}

bool same_file(const std::filesystem::path& first, const std::filesystem::path& second,
               std::error_code& error) {
  error.clear();
  // Stops at a missing `first`, so that asking about `second` can't overwrite its error. Both must
  // exist before `equivalent`, which reports an absent path as an error.
  if (kind_of(first, error) == path_kind::missing || kind_of(second, error) == path_kind::missing)
    return false;
  return std::filesystem::equivalent(first, second, error);
}

std::optional<std::uint64_t> file_size(const std::filesystem::path& path) {
  std::error_code error;
  // Stricter than kind_of, which calls a device or socket a file: only a regular file has a size
  // here.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

#endif

}  // namespace kalvora::platform
