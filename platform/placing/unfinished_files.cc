/*
 * Keeps a mutex-guarded list of paths that add and drop maintain, and empties it in one sweep that
 * returns the files that would not go.
 */
#include "platform/placing/unfinished_files.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/system_calls.h"
#ifdef _WIN32
#include "platform/files/long_path.h"
#endif

namespace kalvora::platform {
namespace {

bool remove_once(const std::filesystem::path& file, const system_calls& system) {
#ifdef _WIN32
  // A file already gone counts as removed, so remove_all doesn't return it.
  const unsigned long error = system.files.remove(long_path(file).wstring());
  // 2 and 3: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND.
  return error == 0 || error == 2 || error == 3;
#else
  return !system.delete_file(file);
#endif
}

}  // namespace

void unfinished_files::add(const std::filesystem::path& file) {
  const std::lock_guard lock(mutex_);
  files_.push_back(file);
}

void unfinished_files::drop(const std::filesystem::path& file) {
  const std::lock_guard lock(mutex_);
  files_.erase(std::remove(files_.begin(), files_.end(), file), files_.end());
}

std::vector<std::filesystem::path> unfinished_files::remove_all(const system_calls& system) {
  std::vector<std::filesystem::path> files;
  {
    // Only the list is taken under the lock, so add and drop don't wait for the removals; a path
    // added meanwhile stays for a later call.
    const std::lock_guard lock(mutex_);
    files = std::exchange(files_, {});
  }
  std::vector<std::filesystem::path> kept;
  for (const std::filesystem::path& file : files)
    if (!remove_once(file, system)) kept.push_back(file);
  return kept;
}

}  // namespace kalvora::platform
