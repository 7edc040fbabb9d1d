#include "download/zip/member_data.h"

#include "download/zip/little_endian.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace kalvora {
namespace {

using archive_reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

constexpr std::size_t block_size = 64 * 1024;
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint16_t compression_option_flags = 0x0006;
constexpr std::uint16_t utf8_name_flag = 0x0800;
constexpr std::uint16_t lzma_method = 14;

void put(std::string& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// libarchive reads the member from a local header written here from the
// directory's values, so the sizes and checksum it checks are the
// directory's, and no data descriptor or extra field of the archive's own
// can tell it otherwise. The name is a placeholder; the caller has its own.
std::string local_header_for(const directory_entry& entry) {
  const bool zip64 = entry.compressed_size >= 0xFFFFFFFF || entry.uncompressed_size >= 0xFFFFFFFF;
  std::string header;
  put(header, local_header_signature, 4);
  put(header, zip64 ? 45 : 20, 2);
  put(header, (entry.flags & compression_option_flags) | utf8_name_flag, 2);
  put(header, entry.method, 2);
  put(header, 0, 2);
  put(header, (1 << 5) | 1, 2);
  put(header, entry.crc32, 4);
  put(header, zip64 ? 0xFFFFFFFF : entry.compressed_size, 4);
  put(header, zip64 ? 0xFFFFFFFF : entry.uncompressed_size, 4);
  put(header, 1, 2);
  put(header, zip64 ? 20 : 0, 2);
  header += 'm';
  if (zip64) {
    put(header, 0x0001, 2);
    put(header, 16, 2);
    put(header, entry.uncompressed_size, 8);
    put(header, entry.compressed_size, 8);
  }
  return header;
}

// What libarchive's read callback serves: the written header, then the
// member's stored bytes and nothing after them.
struct member_feed {
  byte_source& source;
  const directory_entry& entry;
  std::string header;
  std::uint64_t data_start;
  std::uint64_t offset;
  std::uint64_t left;
  char* block;
  bool header_served = false;
  bool trailer_served = false;
};

// An empty archive's end record.
constexpr char trailer[22] = {'P', 'K', 5, 6};

// liblzma allocates the whole dictionary that a member's LZMA properties ask
// for, up to 4 GiB, before it decodes a byte. A member never unpacks to more
// than its declared size, and a dictionary that large decodes the same, so
// the properties (after a 2-byte version and 2-byte length: one byte, then
// the dictionary size) are given no more than that.
void fit_lzma_dictionary(member_feed& feed, std::size_t count) {
  constexpr std::size_t dictionary_at = 5;
  constexpr std::uint64_t smallest_dictionary = 4096;
  if (feed.entry.method != lzma_method || count < dictionary_at + 4) return;
  char* field = feed.block + dictionary_at;
  const std::uint64_t dictionary = little_endian(std::string_view(field, 4), 0, 4);
  const std::uint64_t enough = std::max(smallest_dictionary, feed.entry.uncompressed_size);
  if (dictionary <= enough) return;
  for (int i = 0; i < 4; ++i) field[i] = static_cast<char>((enough >> (8 * i)) & 0xFF);
}

la_ssize_t serve(archive* reader, void* client, const void** buffer) {
  member_feed& feed = *static_cast<member_feed*>(client);
  if (!feed.header_served) {
    feed.header_served = true;
    *buffer = feed.header.data();
    return static_cast<la_ssize_t>(feed.header.size());
  }
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(feed.left, block_size));
  if (count == 0 && !feed.trailer_served) {
    // Some of libarchive's decoders look ahead for a byte past the data
    // before they finish; in an archive the directory would be there.
    feed.trailer_served = true;
    *buffer = trailer;
    return sizeof trailer;
  }
  if (count == 0) return 0;
  if (!feed.source.read(feed.offset, count, feed.block)) {
    archive_set_error(reader, EIO, "the archive can't be read");
    return ARCHIVE_FATAL;
  }
  if (feed.offset == feed.data_start) fit_lzma_dictionary(feed, count);
  feed.offset += count;
  feed.left -= count;
  *buffer = feed.block;
  return static_cast<la_ssize_t>(count);
}

std::string reason_of(archive* reader) {
  const char* text = archive_error_string(reader);
  std::string reason = text ? text : "unknown error";
  for (char& c : reason)
    if (c == '\n' || c == '\r') c = ' ';
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return reason;
}

}  // namespace

void unpack_member_data(byte_source& source, std::uint64_t data_offset,
                        const directory_entry& entry, std::vector<char>& read_block,
                        const data_sink& sink) {
  if (data_offset > source.size() || entry.compressed_size > source.size() - data_offset)
    throw member_data_failure{"its data runs past the end of the archive"};
  if (read_block.size() < block_size) read_block.resize(block_size);
  member_feed feed{source, entry, local_header_for(entry), data_offset, data_offset,
                   entry.compressed_size, read_block.data()};
  archive_reader reader(archive_read_new(), archive_read_free);
  if (!reader) throw std::bad_alloc();
  if (archive_read_support_format_zip_streamable(reader.get()) != ARCHIVE_OK ||
      archive_read_open(reader.get(), &feed, nullptr, serve, nullptr) != ARCHIVE_OK)
    throw member_data_failure{reason_of(reader.get())};
  archive_entry* header = nullptr;
  const int status = archive_read_next_header(reader.get(), &header);
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
    throw member_data_failure{reason_of(reader.get())};

  // libarchive's own blocks go to the sink as they stand: a copy into one of
  // ours would be one more pass over every unpacked byte. It checks the
  // CRC-32 once the data ends and answers for the last block with a
  // warning, so a member that fails the check never reaches the sink whole.
  std::uint64_t unpacked = 0;
  for (;;) {
    const void* data = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int read = archive_read_data_block(reader.get(), &data, &size, &offset);
    if (read == ARCHIVE_EOF) break;
    if (read != ARCHIVE_OK) throw member_data_failure{reason_of(reader.get())};
    const auto count = static_cast<std::uint64_t>(size);
    if (count > entry.uncompressed_size - unpacked)
      throw member_data_failure{"it unpacks to more than the " +
                                std::to_string(entry.uncompressed_size) +
                                " bytes that the directory declares"};
    unpacked += count;
    if (count > 0) sink(static_cast<const char*>(data), size);
  }
  if (unpacked != entry.uncompressed_size)
    throw member_data_failure{"it unpacks to " + std::to_string(unpacked) + " of the " +
                              std::to_string(entry.uncompressed_size) +
                              " bytes that the directory declares"};
}

}  // namespace kalvora
