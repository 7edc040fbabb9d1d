// Folders listed and made with calls that take a path of any length: MinGW's
// runtime lists no folder whose path reaches MAX_PATH, nor one given in the
// extended form, so std::filesystem's directory iterators fail there.
#pragma once

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kalvora::platform {

struct folder_entry {
  std::filesystem::path name;
  // A plain file: neither a folder nor a link or junction of any kind.
  bool regular_file = false;
  // A folder itself, not a link or junction to one.
  bool folder = false;
  std::chrono::system_clock::time_point last_written;
};

// Returns the entries of `folder` in the order the file system gives them,
// hidden ones included, "." and ".." left out. On failure sets `error`, on
// Windows of windows_category (a missing folder too), and returns the
// entries listed until then.
std::vector<folder_entry> folder_entries(const std::filesystem::path& folder,
                                         std::error_code& error);

// Makes `folder` with its missing parents; a folder that exists already is
// fine. Returns the error, empty on success.
std::error_code create_folders(const std::filesystem::path& folder);

}  // namespace kalvora::platform
