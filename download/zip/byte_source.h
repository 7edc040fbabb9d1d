// Bytes read at any offset: an archive's file, or memory in tests and fuzzing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kalvora {

class byte_source {
 public:
  virtual ~byte_source() = default;

  // The number of bytes there are.
  virtual std::uint64_t size() const = 0;

  // Reads `count` bytes at `offset` into `out`; false when they don't all
  // exist or can't be read.
  virtual bool read(std::uint64_t offset, std::size_t count, char* out) = 0;

  // As above, as a string; nothing on failure.
  std::optional<std::string> read_string(std::uint64_t offset, std::size_t count);
};

// Opens `file` for reading; throws std::filesystem::filesystem_error when it
// can't.
std::unique_ptr<byte_source> open_file_source(const std::filesystem::path& file);

// Serves `bytes`, which must outlive the source.
std::unique_ptr<byte_source> memory_source(std::string_view bytes);

}  // namespace kalvora
