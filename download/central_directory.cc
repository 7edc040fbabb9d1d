/*
 * Locates a ZIP archive's central directory from the end of the file and walks it to collect the
 * members' local-header offsets. The end record is searched for backwards through the file's tail,
 * and a Zip64 record takes over when its fields are too narrow. The place and count found there
 * are checked against the file before the walk. Each entry's own lengths then tell where the next
 * one starts, and a damaged entry discards the whole result rather than leaving a partial list.
 */
#include "download/central_directory.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace kalvora {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t directory_entry_signature = 0x02014b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t directory_entry_size = 46;
// The comment's length is a 16-bit field, so the end record starts no further back than 22 + 65535
// bytes from the end.
constexpr std::size_t longest_comment = 0xFFFF;
// A directory that claims more entries than its bytes could hold is damaged;
// this keeps a forged count from reserving memory it doesn't need.
constexpr std::uint64_t smallest_entry = directory_entry_size;

// The caller must make sure that `size` bytes exist at `at`. Bytes 50 4b 05 06 give 0x06054b50;
// the unsigned cast keeps a byte above 0x7F from being sign-extended over the others.
std::uint64_t little_endian(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int index = size - 1; index >= 0; --index)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(index)]);
  return value;
}

class archive_file {
 public:
  explicit archive_file(const std::filesystem::path& path)
      : stream_(path, std::ios::binary) {
    // A file that can't be opened keeps size 0, which find_directory turns away as too short.
    if (stream_) {
      stream_.seekg(0, std::ios::end);
      size_ = static_cast<std::uint64_t>(stream_.tellg());
    }
  }

  std::uint64_t size() const { return size_; }

  // The `count` bytes at `offset`, or nothing past the end of the file.
  std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) {
    // A failed read leaves the stream in its failed state, so later reads return nothing too.
    if (!stream_ || offset > size_ || count > size_ - offset) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(count), '\0');
    stream_.seekg(static_cast<std::streamoff>(offset));
    if (!stream_.read(bytes.data(), static_cast<std::streamsize>(count))) return std::nullopt;
    return bytes;
  }

 private:
  std::ifstream stream_;
  std::uint64_t size_ = 0;
};

// Holds what the archive claims; central_directory_offsets checks it before use.
struct directory_location {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
};

std::optional<directory_location> find_directory(archive_file& file) {
  if (file.size() < end_record_size) return std::nullopt;
  const std::uint64_t tail_size =
      std::min<std::uint64_t>(file.size(), end_record_size + longest_comment);
  const std::uint64_t tail_start = file.size() - tail_size;
  const std::optional<std::string> tail = file.read(tail_start, tail_size);
  if (!tail) return std::nullopt;

  // The end record is the last one whose comment reaches no further than the
  // end of the file; a comment may itself hold the signature's bytes.
  for (std::size_t at = tail->size() - end_record_size + 1; at-- > 0;) {
    // In a 100-byte tail the search runs from 78, the last place a whole record fits, down to 0.
    if (little_endian(*tail, at, 4) != end_signature) continue;
    // At 60 in a 100-byte tail, a comment of 18 bytes ends exactly at 100 and is accepted; one of
    // 19 sends the search further back.
    if (at + end_record_size + little_endian(*tail, at + 20, 2) > tail->size()) continue;
    directory_location location{little_endian(*tail, at + 16, 4), little_endian(*tail, at + 12, 4),
                                little_endian(*tail, at + 10, 2)};
    // A field of all ones says that the real value may stand in the Zip64 end record.
    const bool zip64 = location.offset == 0xFFFFFFFF || location.size == 0xFFFFFFFF ||
                       location.entries == 0xFFFF;
    const std::uint64_t record = tail_start + at;
    if (!zip64 || record < zip64_locator_size) return location;

    const std::optional<std::string> locator =
        file.read(record - zip64_locator_size, zip64_locator_size);
    // Without a locator the all-ones values are taken literally, as an archive may really hold
    // 65535 entries.
    if (!locator || little_endian(*locator, 0, 4) != zip64_locator_signature) return location;
    const std::optional<std::string> end64 =
        file.read(little_endian(*locator, 8, 8), zip64_end_record_size);
    // Once a locator is present, a bad Zip64 record ends the search, since the narrow fields can't
    // be relied on.
    if (!end64 || little_endian(*end64, 0, 4) != zip64_end_signature) return std::nullopt;
    return directory_location{little_endian(*end64, 48, 8), little_endian(*end64, 40, 8),
                              little_endian(*end64, 32, 8)};
  }
  return std::nullopt;
}

// The local-header offset from the Zip64 extra field, which holds only the
// values whose 32-bit fields are all ones, in a fixed order.
std::optional<std::uint64_t> zip64_offset(const std::string& extra, bool size_in_extra,
                                          bool compressed_in_extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint64_t id = little_endian(extra, at, 2);
    const std::uint64_t length = little_endian(extra, at + 2, 2);
    // A block that claims more bytes than remain ends the walk, so the reads below stay inside
    // `extra`.
    if (at + 4 + length > extra.size()) break;
    if (id == 0x0001) {
      // With both sizes present in a block at 0, the offset is at 4 + 8 + 8 = 20, so the block
      // needs a length of at least 24.
      const std::size_t field = at + 4 + (size_in_extra ? 8 : 0) + (compressed_in_extra ? 8 : 0);
      if (field + 8 > at + 4 + length) return std::nullopt;
      return little_endian(extra, field, 8);
    }
    at += 4 + static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> central_directory_offsets(
    const std::filesystem::path& archive) {
  archive_file file(archive);
  const std::optional<directory_location> location = find_directory(file);
  // Dividing avoids the overflow that multiplying a huge entry count could cause. The range checks
  // also keep offset plus size from wrapping in `directory_end`.
  if (!location || location->entries > location->size / smallest_entry + 1 ||
      location->offset > file.size() || location->size > file.size() - location->offset)
    return std::nullopt;

  // Entry by entry, so a directory of any size passes through small reads.
  std::vector<std::uint64_t> offsets;
  std::uint64_t at = location->offset;
  const std::uint64_t directory_end = location->offset + location->size;
  for (std::uint64_t entry = 0; entry < location->entries; ++entry) {
    const std::optional<std::string> header = file.read(at, directory_entry_size);
    if (!header || at + directory_entry_size > directory_end ||
        little_endian(*header, 0, 4) != directory_entry_signature)
      return std::nullopt;
    const std::uint64_t name_length = little_endian(*header, 28, 2);
    const std::uint64_t extra_length = little_endian(*header, 30, 2);
    const std::uint64_t comment_length = little_endian(*header, 32, 2);
    // A name of 8 bytes, an extra field of 28 and no comment put the next entry 46 + 8 + 28 = 82
    // bytes on.
    const std::uint64_t end =
        at + directory_entry_size + name_length + extra_length + comment_length;
    if (end > directory_end) return std::nullopt;
    std::uint64_t offset = little_endian(*header, 42, 4);
    if (offset == 0xFFFFFFFF) {
      const std::optional<std::string> extra =
          file.read(at + directory_entry_size + name_length, extra_length);
      if (!extra) return std::nullopt;
      // The sizes matter only for whether they are all ones, which decides how many values precede
      // the offset in the extra field.
      const std::optional<std::uint64_t> wide =
          zip64_offset(*extra, little_endian(*header, 24, 4) == 0xFFFFFFFF,
                       little_endian(*header, 20, 4) == 0xFFFFFFFF);
      if (!wide) return std::nullopt;
      offset = *wide;
    }
    offsets.push_back(offset);
    at = end;
  }
  // An archive with no entries gives an empty list, which differs from the nothing returned on
  // damage.
  return offsets;
}

}  // namespace kalvora
