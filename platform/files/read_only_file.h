// A file read at any offset, each read carrying its own offset, so no shared
// file position has to be moved first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace kalvora::platform {

class read_only_file {
 public:
  // Opens `path` for reading. Throws std::filesystem::filesystem_error,
  // naming `path`, when it can't.
  explicit read_only_file(const std::filesystem::path& path);

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }

  // Reads `count` bytes at `offset` into `out`; false when they don't all
  // exist or can't be read.
  bool read(std::uint64_t offset, std::size_t count, char* out);

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
  std::uint64_t size_ = 0;
};

// Reads the whole of `file` into `bytes`; returns the error, or an empty code.
std::error_code read_whole_file(const std::filesystem::path& file, std::string& bytes);

}  // namespace kalvora::platform
