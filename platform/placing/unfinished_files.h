// The temporary files this process is writing now, so that they can go even
// when the work that writes them can't unwind: Windows ends a program soon
// after telling it that the session ends, while a transfer is still under
// way lower on the window thread's stack.
#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

namespace kalvora::platform {

struct system_calls;

class unfinished_files {
 public:
  void add(const std::filesystem::path& file);
  // Forgets `file`: it was moved into place or removed.
  void drop(const std::filesystem::path& file);

  // Removes every file still listed, each tried once without waiting for
  // another program that holds it, and forgets them all; returns those that
  // could not be removed. A file still open for writing goes too: on Windows
  // it is opened to be shared for removal, and it disappears once its
  // writer lets go of it or the process ends.
  std::vector<std::filesystem::path> remove_all(const system_calls& system);

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> files_;
};

}  // namespace kalvora::platform
