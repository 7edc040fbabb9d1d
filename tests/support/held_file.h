// A file held open by another process, as a virus scanner, the search
// indexer or a running installer holds it on Windows.
#pragma once

#ifdef _WIN32
#include <filesystem>
#include <vector>

#include "platform/process/owned_handle.h"

namespace kalvora::testing {

// The file_holder program built with the tests, as a Windows path.
std::filesystem::path file_holder_program();

class file_held_elsewhere {
 public:
  // Starts file_holder on `file` for `milliseconds` and returns once the
  // file is open there, shared for reading and writing but not for removal.
  // Throws std::runtime_error when that can't be had.
  file_held_elsewhere(const std::filesystem::path& file, unsigned milliseconds);
  // The same for each of `files`, all held by one process.
  file_held_elsewhere(const std::vector<std::filesystem::path>& files, unsigned milliseconds);
  // Ends the holder if it still holds the file, and waits for its end.
  ~file_held_elsewhere();
  file_held_elsewhere(const file_held_elsewhere&) = delete;
  file_held_elsewhere& operator=(const file_held_elsewhere&) = delete;

 private:
  platform::owned_handle process_;
};

}  // namespace kalvora::testing
#endif
