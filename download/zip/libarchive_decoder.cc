#include "download/zip/libarchive_decoder.h"

#include "download/zip/member_failure.h"
#include "download/zip/zip_format.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace kalvora {
namespace {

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

// An empty archive's end record.
constexpr char trailer[zip::end_record_size] = {'P', 'K', 5, 6};

// liblzma allocates the whole dictionary that a member's LZMA properties ask
// for, up to 4 GiB, before it decodes a byte. A member never unpacks to more
// than its declared size, and a dictionary that large decodes the same, so
// the properties (after a 2-byte version and 2-byte length: one byte, then
// the dictionary size) are given no more than that.
void fit_lzma_dictionary(const directory_entry& entry, std::span<char> first_block) {
  constexpr std::size_t dictionary_at = 5;
  constexpr std::uint64_t smallest_dictionary = 4096;
  if (entry.method != zip::lzma_method || first_block.size() < dictionary_at + 4) return;
  char* field = first_block.data() + dictionary_at;
  const std::uint32_t dictionary = zip::read_u32(std::string_view(field, 4), 0);
  const std::uint64_t enough = std::max(smallest_dictionary, entry.uncompressed_size);
  if (dictionary <= enough) return;
  zip::overwrite_u32(field, static_cast<std::uint32_t>(enough));
}

la_ssize_t serve_next(libarchive_decoder::member_feed& feed, const void** buffer) {
  if (!feed.header_served) {
    feed.header_served = true;
    *buffer = feed.header.data();
    return static_cast<la_ssize_t>(feed.header.size());
  }
  const std::span<char> block = feed.stored->next();
  if (block.empty() && !feed.trailer_served) {
    // Some of libarchive's decoders look ahead for a byte past the data
    // before they finish; in an archive the directory would be there.
    feed.trailer_served = true;
    *buffer = trailer;
    return sizeof trailer;
  }
  if (block.empty()) return 0;
  if (!feed.data_served) fit_lzma_dictionary(*feed.entry, block);
  feed.data_served = true;
  *buffer = block.data();
  return static_cast<la_ssize_t>(block.size());
}

la_ssize_t serve(archive* reader, void* client, const void** buffer) {
  auto& feed = *static_cast<libarchive_decoder::member_feed*>(client);
  try {
    return serve_next(feed, buffer);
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
void check(int status, archive* reader, const libarchive_decoder::member_feed& feed) {
  if (feed.failure) std::rethrow_exception(feed.failure);
  if (status != ARCHIVE_OK) throw member_failure{reason_of(reader)};
}

}  // namespace

void libarchive_decoder::reader_deleter::operator()(archive* reader) const {
  // Freeing fails only for a reader that was never libarchive's.
  archive_read_free(reader);
}

libarchive_decoder::libarchive_decoder() = default;

libarchive_decoder::~libarchive_decoder() = default;

void libarchive_decoder::start(const directory_entry& entry, stored_blocks& stored) {
  reader_.reset();
  feed_ = member_feed{.entry = &entry, .stored = &stored, .header = local_header_for(entry)};
  reader_.reset(archive_read_new());
  if (!reader_) throw std::bad_alloc();
  archive* reader = reader_.get();
  check(archive_read_support_format_zip_streamable(reader), reader, feed_);
  // The CRC-32 is checked on the way to the sink, with ISA-L, for every
  // method alike; libarchive's own check would read the data once more.
  check(archive_read_set_format_option(reader, "zip", "ignorecrc32", "1"), reader, feed_);
  check(archive_read_open(reader, &feed_, nullptr, serve, nullptr), reader, feed_);
  archive_entry* header = nullptr;
  const int status = archive_read_next_header(reader, &header);
  check(status == ARCHIVE_WARN ? ARCHIVE_OK : status, reader, feed_);
}

std::span<const char> libarchive_decoder::next_block(std::size_t) {
  while (reader_) {
    const void* data = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int read = archive_read_data_block(reader_.get(), &data, &size, &offset);
    if (read == ARCHIVE_EOF && !feed_.failure) {
      // The reader's memory goes back now, not when the next member starts.
      reader_.reset();
      return {};
    }
    check(read, reader_.get(), feed_);
    if (size > 0) return {static_cast<const char*>(data), size};
  }
  return {};
}

}  // namespace kalvora
