// What stands at a path itself, asked without following a link: a symbolic
// link or a junction there is a link, whatever it points to, and a link on
// the way may lead anywhere on the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace kalvora::platform {

enum class standing_kind {
  nothing,
  file,
  folder,
  // A symbolic link or a junction (on Windows any name surrogate), to a file,
  // a folder or nothing at all. The reparse points that filter drivers keep
  // on real files and folders (OneDrive's among them) are files and folders.
  link,
};

struct standing {
  standing_kind kind = standing_kind::nothing;
  // The file's size; 0 for anything but a file.
  std::uint64_t size = 0;
};

// Returns what stands at `path`, the last part of it not followed where it is
// a link; the folders on the way are followed as any path is. Nothing also
// where a folder on the way is missing; a question the system can't answer
// sets `error`, on Windows of windows_category, and returns nothing. One
// question of the system, two on Windows for a reparse point.
standing what_stands_at(const std::filesystem::path& path, std::error_code& error);

}  // namespace kalvora::platform
