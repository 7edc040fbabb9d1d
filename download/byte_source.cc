/*
 * Serves random-access reads from either an open file or a block of memory behind one interface.
 * Both sources refuse a range that doesn't lie wholly inside their size. They compare by
 * subtraction, so a huge offset plus a huge count can't wrap around and pass. Reads from a file
 * move its one stream position, so two reads on the same source mustn't overlap.
 */
#include "download/byte_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace kalvora {
namespace {

class file_source : public byte_source {
 public:
  explicit file_source(const std::filesystem::path& path) {
    // Cleared so that a stale code isn't reported below; a failure that sets none is thrown as
    // EIO.
    errno = 0;
#ifdef _WIN32
    file_.reset(_wfopen(path.c_str(), L"rb"));
#else
    file_.reset(std::fopen(path.c_str(), "rb"));
#endif
    // Measuring leaves the position at the end, which does no harm because each read that takes
    // bytes seeks first.
    if (!file_ || !seek(0, SEEK_END) || (size_ = tell()) < 0)
      throw std::filesystem::filesystem_error(
          "cannot read the file", path,
          std::error_code(errno ? errno : EIO, std::generic_category()));
  }

  std::uint64_t size() const override { return static_cast<std::uint64_t>(size_); }

  bool read(std::uint64_t offset, std::size_t count, char* out) override {
    // With 10 bytes, offset 8 and count 3 fail since only 2 remain; offset 10 with count 0
    // succeeds.
    if (offset > size() || count > size() - offset) return false;
    if (count == 0) return true;
    return seek(static_cast<std::int64_t>(offset), SEEK_SET) &&
           std::fread(out, 1, count, file_.get()) == count;
  }

 private:
  // 64-bit offsets, since an archive may be larger than 2 GiB.
  bool seek(std::int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(file_.get(), offset, origin) == 0;
#else
    return fseeko(file_.get(), static_cast<off_t>(offset), origin) == 0;
#endif
  }
  std::int64_t tell() {
#ifdef _WIN32
    return _ftelli64(file_.get());
#else
    return ftello(file_.get());
#endif
  }

  std::unique_ptr<std::FILE, decltype(&std::fclose)> file_{nullptr, &std::fclose};
  std::int64_t size_ = 0;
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
  // Not owned: the caller's bytes must outlive this source.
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
