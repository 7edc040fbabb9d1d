#include "platform/files/folders_below.h"

#include <utility>

#ifdef _WIN32
#include "platform/files/long_path.h"
#include "platform/text/system_message.h"

#include <windows.h>
#else
#include <sys/stat.h>

#include <cerrno>
#endif

namespace kalvora::platform {
namespace {

// Makes the one folder `folder`, whose parent stands; true where something
// stood there already, which the caller then asks about.
bool make_one(const std::filesystem::path& folder, std::error_code& error) {
#ifdef _WIN32
  if (CreateDirectoryW(long_path(folder).c_str(), nullptr)) return false;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return true;
  error = windows_error(GetLastError());
#else
  if (::mkdir(folder.c_str(), 0777) == 0) return false;
  if (errno == EEXIST) return true;
  error = std::error_code(errno, std::generic_category());
#endif
  return false;
}

}  // namespace

folders_below::folders_below(std::filesystem::path base) : base_(std::move(base)) {}

std::optional<folder_in_the_way> folders_below::make(const std::filesystem::path& relative,
                                                     std::error_code& error) {
  return walk(relative, /*making=*/true, error);
}

bool folders_below::stands(const std::filesystem::path& relative) {
  std::error_code error;
  return !walk(relative, /*making=*/false, error) && !error;
}

std::optional<folder_in_the_way> folders_below::walk(const std::filesystem::path& relative,
                                                     bool making, std::error_code& error) {
  error.clear();
  // Most members lie in a folder that an earlier member's already made.
  if (relative.empty() || folders_.contains(relative.native())) return std::nullopt;
  std::filesystem::path part;
  // Below a folder just made nothing stands yet, and nothing is asked.
  bool below_made = false;
  for (const std::filesystem::path& name : relative) {
    part /= name;
    if (folders_.contains(part.native())) continue;
    const std::filesystem::path folder = base_ / part;
    standing_kind kind = standing_kind::nothing;
    if (!below_made) {
      kind = what_stands_at(folder, error).kind;
      if (error) return std::nullopt;
    }
    if (kind == standing_kind::nothing) {
      if (!making) return folder_in_the_way{part, kind};
      const bool stood = make_one(folder, error);
      if (error) return std::nullopt;
      if (stood) {
        // Made by someone else since it was asked.
        kind = what_stands_at(folder, error).kind;
        if (error) return std::nullopt;
      } else {
        kind = standing_kind::folder;
        below_made = true;
      }
    }
    if (kind != standing_kind::folder) return folder_in_the_way{part, kind};
    folders_.insert(part.native());
  }
  return std::nullopt;
}

}  // namespace kalvora::platform
