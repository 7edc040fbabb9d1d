#include "download/zip/member_data.h"

#include "download/zip/zip_format.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace kalvora {
namespace {

using archive_reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

constexpr std::size_t block_size = 64 * 1024;

// libarchive reads the member from a local header written here from the
// directory's values, so the sizes and checksum it checks are the
// directory's, and no data descriptor or extra field of the archive's own
// can tell it otherwise. The name is a placeholder; the caller has its own.
std::string local_header_for(const directory_entry& entry) {
  const bool zip64 = entry.compressed_size >= zip::deferred_to_zip64 ||
                     entry.uncompressed_size >= zip::deferred_to_zip64;
  const auto narrow = [zip64](std::uint64_t size) {
    return zip64 ? zip::deferred_to_zip64 : static_cast<std::uint32_t>(size);
  };
  constexpr std::uint16_t zip64_extra_size = 16;
  std::string header;
  zip::append_u32(header, zip::local_header_signature);
  zip::append_u16(header, zip64 ? zip::version_zip64 : zip::version_deflate);
  zip::append_u16(header, (entry.flags & zip::compression_option_flags) | zip::utf8_name_flag);
  zip::append_u16(header, entry.method);
  zip::append_u16(header, 0);
  zip::append_u16(header, (1 << 5) | 1);  // 1 January 1980, the earliest date
  zip::append_u32(header, entry.crc32);
  zip::append_u32(header, narrow(entry.compressed_size));
  zip::append_u32(header, narrow(entry.uncompressed_size));
  zip::append_u16(header, 1);
  zip::append_u16(header, zip64 ? 4 + zip64_extra_size : 0);
  header += 'm';
  if (zip64) {
    zip::append_u16(header, zip::zip64_extra_id);
    zip::append_u16(header, zip64_extra_size);
    zip::append_u64(header, entry.uncompressed_size);
    zip::append_u64(header, entry.compressed_size);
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
  // What the callback caught, for the caller to throw once libarchive has
  // returned: no exception may unwind through libarchive's C frames.
  std::exception_ptr failure = nullptr;
};

// An empty archive's end record.
constexpr char trailer[zip::end_record_size] = {'P', 'K', 5, 6};

// liblzma allocates the whole dictionary that a member's LZMA properties ask
// for, up to 4 GiB, before it decodes a byte. A member never unpacks to more
// than its declared size, and a dictionary that large decodes the same, so
// the properties (after a 2-byte version and 2-byte length: one byte, then
// the dictionary size) are given no more than that.
void fit_lzma_dictionary(member_feed& feed, std::size_t count) {
  constexpr std::size_t dictionary_at = 5;
  constexpr std::uint64_t smallest_dictionary = 4096;
  if (feed.entry.method != zip::lzma_method || count < dictionary_at + 4) return;
  char* field = feed.block + dictionary_at;
  const std::uint32_t dictionary = zip::read_u32(std::string_view(field, 4), 0);
  const std::uint64_t enough = std::max(smallest_dictionary, feed.entry.uncompressed_size);
  if (dictionary <= enough) return;
  zip::overwrite_u32(field, static_cast<std::uint32_t>(enough));
}

la_ssize_t serve_next(archive* reader, member_feed& feed, const void** buffer) {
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

la_ssize_t serve(archive* reader, void* client, const void** buffer) {
  member_feed& feed = *static_cast<member_feed*>(client);
  try {
    return serve_next(reader, feed, buffer);
  } catch (...) {
    feed.failure = std::current_exception();
    archive_set_error(reader, EIO, "the archive's bytes could not be served");
    return ARCHIVE_FATAL;
  }
}

std::string reason_of(archive* reader) {
  const char* text = archive_error_string(reader);
  std::string reason = text ? text : "unknown error";
  for (char& c : reason)
    if (c == '\n' || c == '\r') c = ' ';
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return reason;
}

// After each libarchive call that may have called back: the callback's own
// exception comes first, then libarchive's word.
void check(int status, archive* reader, const member_feed& feed) {
  if (feed.failure) std::rethrow_exception(feed.failure);
  if (status != ARCHIVE_OK) throw member_failure{reason_of(reader)};
}

archive_reader open_reader(member_feed& feed) {
  archive_reader reader(archive_read_new(), archive_read_free);
  if (!reader) throw std::bad_alloc();
  check(archive_read_support_format_zip_streamable(reader.get()), reader.get(), feed);
  check(archive_read_open(reader.get(), &feed, nullptr, serve, nullptr), reader.get(), feed);
  archive_entry* header = nullptr;
  const int status = archive_read_next_header(reader.get(), &header);
  check(status == ARCHIVE_WARN ? ARCHIVE_OK : status, reader.get(), feed);
  return reader;
}

}  // namespace

void unpack_member_data(byte_source& source, std::uint64_t data_offset,
                        const directory_entry& entry, std::vector<char>& read_block,
                        const data_sink& sink) {
  if (data_offset > source.size() || entry.compressed_size > source.size() - data_offset)
    throw member_failure{"its data runs past the end of the archive"};
  if (read_block.size() < block_size) read_block.resize(block_size);
  member_feed feed{source, entry, local_header_for(entry), data_offset, data_offset,
                   entry.compressed_size, read_block.data()};
  const archive_reader reader = open_reader(feed);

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
    if (read == ARCHIVE_EOF && !feed.failure) break;
    check(read, reader.get(), feed);
    const auto count = static_cast<std::uint64_t>(size);
    if (count > entry.uncompressed_size - unpacked)
      throw member_failure{"it unpacks to more than the " +
                           std::to_string(entry.uncompressed_size) +
                           " bytes that the directory declares"};
    unpacked += count;
    if (count > 0) sink(static_cast<const char*>(data), size);
  }
  if (unpacked != entry.uncompressed_size)
    throw member_failure{"it unpacks to " + std::to_string(unpacked) + " of the " +
                         std::to_string(entry.uncompressed_size) +
                         " bytes that the directory declares"};
}

}  // namespace kalvora
