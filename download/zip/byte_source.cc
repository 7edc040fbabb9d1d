#include "download/zip/byte_source.h"

#include "platform/files/read_only_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kalvora {
namespace {

// A member's local header, its name and, for most members, its data lie
// within a few KiB: a window read once serves them all, where reading each
// field by itself would cost a system call apiece.
constexpr std::size_t window_size = 64 * 1024;

class file_source : public byte_source {
 public:
  // Another program may write the archive meanwhile, as any unpacker lets
  // it: every member's data must then still match its CRC-32.
  explicit file_source(const std::filesystem::path& path)
      : file_(path, platform::other_writers::let_in) {}

  std::uint64_t size() const override { return file_.size(); }

  bool read(std::uint64_t offset, std::size_t count, char* out) override {
    if (offset > size() || count > size() - offset) return false;
    if (count == 0) return true;
    if (offset >= window_start_ && offset - window_start_ <= window_length_ &&
        count <= window_length_ - (offset - window_start_)) {
      std::memcpy(out, window_.data() + (offset - window_start_), count);
      return true;
    }
    if (count >= window_size) return file_.read(offset, count, out);
    if (window_.empty()) window_.resize(window_size);
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(window_size, size() - offset));
    window_length_ = 0;
    if (!file_.read(offset, length, window_.data())) return false;
    window_start_ = offset;
    window_length_ = length;
    std::memcpy(out, window_.data(), count);
    return true;
  }

 private:
  platform::read_only_file file_;
  std::vector<char> window_;
  std::uint64_t window_start_ = 0;
  std::size_t window_length_ = 0;
};

class bytes_source : public byte_source {
 public:
  explicit bytes_source(std::string_view bytes) : bytes_(bytes) {}

  std::uint64_t size() const override { return bytes_.size(); }

  bool read(std::uint64_t offset, std::size_t count, char* out) override {
    if (offset > size() || count > size() - offset) return false;
    if (count > 0) std::memcpy(out, bytes_.data() + offset, count);
    return true;
  }

 private:
  std::string_view bytes_;
};

}  // namespace

std::optional<std::string> byte_source::read_string(std::uint64_t offset, std::size_t count) {
  // Checked first, so a forged count never sizes the string.
  if (offset > size() || count > size() - offset) return std::nullopt;
  std::string bytes(count, '\0');
  if (!read(offset, count, bytes.data())) return std::nullopt;
  return bytes;
}

std::unique_ptr<byte_source> open_file_source(const std::filesystem::path& file) {
  return std::make_unique<file_source>(file);
}

std::unique_ptr<byte_source> memory_source(std::string_view bytes) {
  return std::make_unique<bytes_source>(bytes);
}

}  // namespace kalvora
