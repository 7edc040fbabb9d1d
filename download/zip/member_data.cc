#include "download/zip/member_data.h"

#include "download/zip/crc32.h"
#include "download/zip/zip_format.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace kalvora {
namespace {

using archive_reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

constexpr std::size_t block_size = 64 * 1024;
// Deflate's output reaches the sink this much at a time: a staged file
// writes a block this large in one call, and the CRC-32 reads it while it is
// still in the processor's cache.
constexpr std::size_t unpacked_block_size = 256 * 1024;

std::string hexadecimal(std::uint32_t value) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return "0x" + std::string(digits, end);
}

// What reaches the sink, counted and checksummed on its way. The block that
// completes the declared size is checked before the sink has it, so a
// member that fails its CRC-32 never reaches the sink whole.
class checked_sink {
 public:
  checked_sink(const directory_entry& entry, const data_sink& sink) : entry_(entry), sink_(sink) {}

  // Returns the room for the next block, up to `most`: one byte more than
  // the declared size leaves, so that data running on is seen at once,
  // never decoded further.
  std::size_t room(std::size_t most) const {
    const std::uint64_t left = entry_.uncompressed_size - unpacked_;
    return left < most ? static_cast<std::size_t>(left) + 1 : most;
  }

  void take(const char* data, std::size_t size) {
    if (size > entry_.uncompressed_size - unpacked_)
      throw member_failure{"it unpacks to more than the " +
                           std::to_string(entry_.uncompressed_size) +
                           " bytes that the directory declares"};
    crc_ = crc32_after(crc_, data, size);
    unpacked_ += size;
    if (unpacked_ == entry_.uncompressed_size) check_crc();
    if (size > 0) sink_(data, size);
  }

  // Once the data has ended.
  void finish() const {
    if (unpacked_ != entry_.uncompressed_size)
      throw member_failure{"it unpacks to " + std::to_string(unpacked_) + " of the " +
                           std::to_string(entry_.uncompressed_size) +
                           " bytes that the directory declares"};
    check_crc();
  }

 private:
  // Worded as libarchive worded it when it checked the CRC-32 itself; it
  // still words the other failures of the methods it decodes.
  void check_crc() const {
    if (crc_ != entry_.crc32)
      throw member_failure{"ZIP bad CRC: " + hexadecimal(crc_) + " should be " +
                           hexadecimal(entry_.crc32)};
  }

  const directory_entry& entry_;
  const data_sink& sink_;
  std::uint64_t unpacked_ = 0;
  std::uint32_t crc_ = 0;
};

// libarchive reads the member from a local header written here from the
// directory's values, so the sizes it checks are the directory's, and no
// data descriptor or extra field of the archive's own can tell it
// otherwise. The name is a placeholder; the caller has its own.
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
  // The CRC-32 is checked on the way to the sink, with ISA-L, for every
  // method alike; libarchive's own check would read the data once more.
  check(archive_read_set_format_option(reader.get(), "zip", "ignorecrc32", "1"), reader.get(),
        feed);
  check(archive_read_open(reader.get(), &feed, nullptr, serve, nullptr), reader.get(), feed);
  archive_entry* header = nullptr;
  const int status = archive_read_next_header(reader.get(), &header);
  check(status == ARCHIVE_WARN ? ARCHIVE_OK : status, reader.get(), feed);
  return reader;
}

void unpack_with_libarchive(byte_source& source, std::uint64_t data_offset,
                            const directory_entry& entry, member_buffers& buffers,
                            checked_sink& out) {
  if (buffers.stored.size() < block_size) buffers.stored.resize(block_size);
  member_feed feed{source, entry, local_header_for(entry), data_offset, data_offset,
                   entry.compressed_size, buffers.stored.data()};
  const archive_reader reader = open_reader(feed);

  // libarchive's own blocks go to the sink as they stand: a copy into one of
  // ours would be one more pass over every unpacked byte.
  for (;;) {
    const void* data = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int read = archive_read_data_block(reader.get(), &data, &size, &offset);
    if (read == ARCHIVE_EOF && !feed.failure) break;
    check(read, reader.get(), feed);
    out.take(static_cast<const char*>(data), size);
  }
}

// The stored bytes of a member, read a block at a time into the shared
// buffer for a streaming decoder (ISA-L's or libzstd's) to take in.
class stored_blocks {
 public:
  stored_blocks(byte_source& source, std::uint64_t data_offset, const directory_entry& entry,
                member_buffers& buffers)
      : source_(source), offset_(data_offset), left_(entry.compressed_size), buffers_(buffers) {
    if (buffers.stored.size() < block_size) buffers.stored.resize(block_size);
    if (buffers.unpacked.size() < unpacked_block_size) buffers.unpacked.resize(unpacked_block_size);
  }

  // Hands `decoder` the next block, if any is left.
  template <typename decoder_type>
  void feed(decoder_type& decoder) {
    if (left_ == 0) return;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left_, block_size));
    if (!source_.read(offset_, count, buffers_.stored.data()))
      throw member_failure{"the archive can't be read"};
    decoder.give_input(buffers_.stored.data(), count);
    offset_ += count;
    left_ -= count;
  }

  std::uint64_t left() const { return left_; }

 private:
  byte_source& source_;
  std::uint64_t offset_;
  std::uint64_t left_;
  member_buffers& buffers_;
};

// ISA-L decodes the stored bytes a block at a time into a block of ours,
// which never has room for more than one byte past the declared size.
void inflate(byte_source& source, std::uint64_t data_offset, const directory_entry& entry,
             member_buffers& buffers, checked_sink& out) {
  // Some packers store an empty file as Deflate without a single byte, not
  // even the two of an empty stream; it holds no data.
  if (entry.compressed_size == 0) return;
  stored_blocks stored(source, data_offset, entry, buffers);
  if (!buffers.deflate) buffers.deflate = std::make_unique<deflate_decoder>();
  deflate_decoder& decoder = *buffers.deflate;
  decoder.restart();

  while (!decoder.finished()) {
    if (decoder.needs_input()) stored.feed(decoder);
    const std::size_t written = decoder.decode(buffers.unpacked.data(), out.room(unpacked_block_size));
    out.take(buffers.unpacked.data(), written);
    // The decoder may have taken in every byte and still hold data for the
    // next call; only a call that has room and gives nothing tells that the
    // stream can't go on.
    if (written == 0 && !decoder.finished()) {
      if (!decoder.needs_input()) throw member_failure{"its Deflate data can't be decoded"};
      if (stored.left() == 0)
        throw member_failure{"its compressed data ends before its Deflate stream does"};
    }
  }
  const std::uint64_t past_end = decoder.bytes_past_end() + stored.left();
  if (past_end > 0)
    throw member_failure{"its Deflate stream ends " + std::to_string(past_end) +
                         " bytes before its compressed data does"};
}

// libzstd decodes the stored bytes a block at a time into a block of ours,
// as ISA-L does; a member may hold several frames, and must end with one.
void unzstd(byte_source& source, std::uint64_t data_offset, const directory_entry& entry,
            member_buffers& buffers, checked_sink& out) {
  // As with Deflate, an empty file stored without a single byte.
  if (entry.compressed_size == 0) return;
  stored_blocks stored(source, data_offset, entry, buffers);
  if (!buffers.zstandard) buffers.zstandard = std::make_unique<zstandard_decoder>();
  zstandard_decoder& decoder = *buffers.zstandard;
  decoder.restart();

  for (;;) {
    if (decoder.needs_input()) stored.feed(decoder);
    const std::size_t room = out.room(unpacked_block_size);
    const std::size_t written = decoder.decode(buffers.unpacked.data(), room);
    out.take(buffers.unpacked.data(), written);
    // A block that is not full leaves nothing held back in the decoder; a
    // full one may, even once every byte is taken in.
    if (written < room && decoder.needs_input() && stored.left() == 0) break;
  }
  if (!decoder.at_frame_end())
    throw member_failure{"its compressed data ends before its Zstandard frame does"};
}

}  // namespace

void unpack_member_data(byte_source& source, std::uint64_t data_offset,
                        const directory_entry& entry, member_buffers& buffers,
                        const data_sink& sink) {
  if (data_offset > source.size() || entry.compressed_size > source.size() - data_offset)
    throw member_failure{"its data runs past the end of the archive"};
  checked_sink out(entry, sink);
  if (entry.method == zip::deflate_method)
    inflate(source, data_offset, entry, buffers, out);
  else if (entry.method == zip::zstandard_method)
    unzstd(source, data_offset, entry, buffers, out);
  else
    unpack_with_libarchive(source, data_offset, entry, buffers, out);
  out.finish();
}

}  // namespace kalvora
