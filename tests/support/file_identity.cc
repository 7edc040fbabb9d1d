/*
 * Reads a volume and file number pair for a path, and gathers such pairs for a whole folder tree.
 * Comparing two maps from before and after a run shows which files were replaced, added or
 * removed.
 */
#include "tests/support/file_identity.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/process/owned_handle.h"
#else
#include <sys/stat.h>
#endif

namespace kalvora::testing {

std::optional<file_identity> identity_of(const std::filesystem::path& file) {
#ifdef _WIN32
  // Asking for no access reads the identity even of a file that another
  // process holds without sharing.
  platform::owned_handle handle(CreateFileW(file.c_str(), 0,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                            nullptr));
  if (!handle) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle.get(), &information)) return std::nullopt;
  // The file index comes in two halves: high 1 and low 2 make 0x100000002.
  return file_identity{information.dwVolumeSerialNumber,
                       (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
#else
  struct stat status {};
  // stat follows symbolic links, so a link yields the identity of its target.
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  return file_identity{static_cast<std::uint64_t>(status.st_dev),
                       static_cast<std::uint64_t>(status.st_ino)};
#endif
}

std::map<std::filesystem::path, std::optional<file_identity>> identities_under(
    const std::filesystem::path& folder) {
  std::map<std::filesystem::path, std::optional<file_identity>> identities;
  // A file whose identity can't be read stays in the map with an empty value. Keys are relative,
  // such as "a/b.txt", so trees under different folders compare by the same names.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      identities[entry.path().lexically_relative(folder)] = identity_of(entry.path());
  return identities;
}

}  // namespace kalvora::testing
