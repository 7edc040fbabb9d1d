#include "platform/files/disk_space.h"

#ifdef _WIN32
#include "platform/files/long_path.h"

#include <windows.h>

#include <string>
#else
#include <sys/statvfs.h>

#include <cerrno>
#endif

namespace kalvora::platform {

#ifdef _WIN32
std::optional<std::uint64_t> free_space_for_user(const std::filesystem::path& folder) {
  // The call wants a folder, and takes one in the extended form only with
  // its closing separator.
  std::wstring name = long_path(folder).native();
  if (!name.empty() && name.back() != L'\\') name += L'\\';
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}
#else
std::optional<std::uint64_t> free_space_for_user(const std::filesystem::path& folder) {
  struct statvfs volume {};
  int result;
  do {
    result = statvfs(folder.c_str(), &volume);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::nullopt;
  return std::uint64_t{volume.f_bavail} * volume.f_frsize;
}
#endif

}  // namespace kalvora::platform
