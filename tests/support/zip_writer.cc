/*
 * Assembles ZIP archives in a string, front to back. For each member, zip_archive() takes the
 * given stored bytes or calls zip_compress(), appends the local header, the data and any
 * descriptor, and prepares the directory entry, which needs the offset where that header began.
 * Once all the data stands, the entries follow in the requested order, then the Zip64 records if
 * wanted, and the end record. Values that a test overrides go in unchecked, so an archive can
 * contradict itself on purpose. A compressor that fails throws std::runtime_error.
 */
#include "tests/support/zip_writer.h"

#include "platform/text/file_names.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace kalvora::testing {
namespace {

using zip::append_u16;
using zip::append_u32;
using zip::append_u64;


}  // namespace

// Feeds the same 64 KiB of zeros again and again and drains the output after each feed, so memory
// grows with the compressed result alone. A `count` of 100000 goes in as 65536 and 34464 bytes;
// the second chunk brings `count` to 0, which makes the call finish the stream. A `count` of 0
// feeds one empty chunk and still yields a complete, empty stream.
std::string deflated_zeros(std::uint64_t count) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  const std::string zeros(64 * 1024, '\0');
  std::string out;
  char block[16 * 1024];
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    const std::uint64_t chunk = std::min<std::uint64_t>(count, zeros.size());
    count -= chunk;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(chunk);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(block);
      stream.avail_out = sizeof block;
      // Z_BUF_ERROR may come back when the last call filled the block exactly and nothing is left
      // to write. It does no harm, so the loops stop early for Z_STREAM_ERROR alone.
      result = deflate(&stream, count == 0 ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) break;
      out.append(block, sizeof block - stream.avail_out);
    } while (stream.avail_out == 0);
    if (result == Z_STREAM_ERROR) break;
  }
  // Comes before the check, so that zlib's memory is released when the function throws too.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

namespace {

std::string bzip2(const std::string& data) {
  // bzip2 promises that its output fits in the input's size plus 1% and 600 bytes: 1610 for 1000
  // bytes. The call replaces `size` with the length it wrote.
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                               static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2 failed");
  out.resize(size);
  return out;
}

// ZIP's LZMA member: LZMA SDK version (2 bytes), properties size (2 bytes),
// the 5 property bytes, then the raw stream ended by an end marker (flag
// bit 1). The .lzma "alone" format holds the same properties followed by an
// 8-byte size that ZIP leaves out.
std::string lzma(const std::string& data) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma preset failed");
  lzma_stream stream = LZMA_STREAM_INIT;
  // This encoder closes the stream with an end marker, which zip_archive() announces by a flag on
  // each LZMA member.
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
    throw std::runtime_error("lzma_alone_encoder failed");
  // One lzma_code() call must take all the input and write all the output, so the buffer leaves
  // room for data that grows: 2524 bytes for 1000.
  std::string alone(data.size() + data.size() / 2 + 1024, '\0');
  stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
  stream.avail_in = data.size();
  stream.next_out = reinterpret_cast<uint8_t*>(alone.data());
  stream.avail_out = alone.size();
  const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
  alone.resize(stream.total_out);
  lzma_end(&stream);
  if (result != LZMA_STREAM_END) throw std::runtime_error("lzma failed");
  std::string out;
  append_u16(out, 0x0914);
  append_u16(out, 5);
  out += alone.substr(0, 5);
  // Bytes 0 to 4 are the properties and 5 to 12 the size left out, so the raw stream begins at 13.
  out += alone.substr(13);
  return out;
}

std::string zstandard(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(size)) throw std::runtime_error("zstd failed");
  out.resize(size);
  return out;
}

std::uint32_t crc32_of(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

std::string zip_compress(zip_method method, const std::string& data) {
  switch (method) {
    case zip_stored: return data;
    case zip_deflate: return deflate_raw(data, Z_BEST_COMPRESSION, Z_DEFAULT_STRATEGY);
    case zip_bzip2: return bzip2(data);
    case zip_lzma: return lzma(data);
    case zip_zstandard: return zstandard(data);
  }
  // A member's method is a plain number cast to the enum, so it may match no case. Such a member
  // needs `stored_bytes`, which bypasses this function.
  throw std::invalid_argument("unknown method");
}

namespace {

// The fields from "version needed" to the uncompressed size, which the local
// header and the directory entry share; every member dates from 2020-01-01.
void append_shared_fields(std::string& out, std::uint16_t flags, std::uint16_t method,
                          std::uint32_t crc, std::uint32_t stored_size, std::uint32_t size) {
  constexpr std::uint16_t dos_time = 0;
  // A DOS date holds the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day
  // below: 40, 1 and 1 give 0x5021.
  constexpr std::uint16_t dos_date = ((2020 - 1980) << 9) | (1 << 5) | 1;
  append_u16(out, zip::version_newer_methods);
  append_u16(out, flags);
  append_u16(out, method);
  append_u16(out, dos_time);
  append_u16(out, dos_date);
  append_u32(out, crc);
  append_u32(out, stored_size);
  append_u32(out, size);
}

// The data descriptor's signature.
constexpr std::uint32_t descriptor_signature = 0x08074b50;
constexpr std::uint16_t descriptor_flag = 0x0008;

}  // namespace

std::string zip_archive(const std::vector<zip_member>& members,
                        const zip_directory_layout& layout) {
  std::string archive;
  std::vector<std::string> directory_entries;
  for (const zip_member& member : members) {
    const std::string stored =
        member.stored_bytes ? *member.stored_bytes
                            : zip_compress(static_cast<zip_method>(member.method), member.data);
    // The CRC covers the uncompressed data, even where `stored_bytes` replaces the compressed
    // form. XOR with a nonzero mask changes any value, so the wrong CRC can't match by chance.
    const std::uint32_t crc = crc32_of(member.data) ^ (member.wrong_crc ? 0x5A5A5A5Au : 0);
    std::uint16_t flags = member.flags;
    if (member.method == zip_lzma) flags |= zip::lzma_end_marker_flag;
    const bool descriptor = member.descriptor != zip_descriptor::none;
    if (descriptor) flags |= descriptor_flag;
    // Taken before anything of this member is appended, so it points at the local header's
    // signature.
    const std::uint64_t offset = archive.size();

    const std::uint64_t size = member.declared_size.value_or(member.data.size());
    const bool zip64_sizes = layout.zip64 && layout.zip64_sizes;
    const std::uint32_t short_stored =
        zip64_sizes ? zip::deferred_to_zip64 : static_cast<std::uint32_t>(stored.size());
    const std::uint32_t short_size =
        zip64_sizes ? zip::deferred_to_zip64 : static_cast<std::uint32_t>(size);
    // Zip64's fields in their fixed order: the size, the stored size, the
    // offset, each only where its short field defers to it.
    const auto zip64_extra = [&](std::optional<std::uint64_t> listed_offset) {
      std::string extra;
      std::string values;
      if (zip64_sizes) {
        append_u64(values, size);
        append_u64(values, stored.size());
      }
      if (listed_offset) append_u64(values, *listed_offset);
      if (values.empty()) return extra;
      append_u16(extra, zip::zip64_extra_id);
      // Counts the values without the ID and this length: 16 bytes for both sizes in a local
      // header, 24 with the offset in the directory, 8 for the offset alone.
      append_u16(extra, static_cast<std::uint16_t>(values.size()));
      return extra + values;
    };

    const std::string local_name = member.local_name.value_or(member.name);
    // A streaming packer knows no size when it writes the local header: it
    // leaves the fields zero and adds no Zip64 field there.
    const std::string local_extra = (descriptor ? "" : zip64_extra(std::nullopt)) + member.local_extra;
    append_u32(archive, zip::local_header_signature);
    if (descriptor) {
      append_shared_fields(archive, flags, member.method, 0, 0, 0);
    } else {
      append_shared_fields(archive, flags, member.method, crc, short_stored, short_size);
    }
    append_u16(archive, static_cast<std::uint16_t>(local_name.size()));
    append_u16(archive, static_cast<std::uint16_t>(local_extra.size()));
    archive += local_name;
    archive += local_extra;
    archive += stored;
    if (descriptor) {
      if (member.descriptor == zip_descriptor::with_signature)
        append_u32(archive, descriptor_signature);
      append_u32(archive, crc);
      // A descriptor gives the stored size before the uncompressed one, the reverse of the Zip64
      // extra field. Its sizes take 8 bytes each here and 4 otherwise.
      if (zip64_sizes) {
        append_u64(archive, stored.size());
        append_u64(archive, size);
      } else {
        append_u32(archive, static_cast<std::uint32_t>(stored.size()));
        append_u32(archive, static_cast<std::uint32_t>(size));
      }
    }

    const std::uint64_t listed_offset = member.listed_offset.value_or(offset);
    // With Zip64 the offset is deferred however small it is, so a tiny archive exercises that path
    // as well.
    std::string extra = zip64_extra(layout.zip64 ? std::optional(listed_offset) : std::nullopt);
    extra += member.directory_extra;
    std::string entry;
    append_u32(entry, zip::directory_entry_signature);
    append_u16(entry, member.made_by);
    append_shared_fields(entry, flags, member.method, crc, short_stored, short_size);
    append_u16(entry, static_cast<std::uint16_t>(member.name.size()));
    append_u16(entry, static_cast<std::uint16_t>(extra.size()));
    // The entry's comment length, disk number and internal attributes.
    append_u16(entry, 0);
    append_u16(entry, 0);
    append_u16(entry, 0);
    append_u32(entry, member.external_attributes);
    append_u32(entry, layout.zip64 ? zip::deferred_to_zip64 : static_cast<std::uint32_t>(listed_offset));
    entry += member.name;
    entry += extra;
    directory_entries.push_back(entry);
  }

  std::string central_directory;
  if (layout.order.empty()) {
    for (const std::string& entry : directory_entries) central_directory += entry;
  } else {
    // An order may repeat or omit an index, so that a member is listed twice or not at all; an
    // index past the members makes at() throw std::out_of_range.
    for (std::size_t index : layout.order) central_directory += directory_entries.at(index);
  }
  const std::uint64_t directory_offset = archive.size();
  const std::uint64_t count = layout.claimed_count.value_or(
      layout.order.empty() ? directory_entries.size() : layout.order.size());
  const std::uint64_t directory_size =
      layout.claimed_directory_size.value_or(central_directory.size());
  archive += central_directory;

  if (layout.zip64) {
    const std::uint64_t end64_offset = archive.size();
    append_u32(archive, zip::zip64_end_record_signature);
    // The record's size without its signature and this field: two versions of 2 bytes, two disk
    // numbers of 4 and four values of 8 make 44.
    append_u64(archive, 44);
    append_u16(archive, zip::version_zip64);
    append_u16(archive, zip::version_zip64);
    append_u32(archive, 0);
    append_u32(archive, 0);
    // Written twice, as the entries on this disk and in the whole archive, which agree for an
    // archive on one disk.
    append_u64(archive, count);
    append_u64(archive, count);
    append_u64(archive, directory_size);
    append_u64(archive, directory_offset);
    append_u32(archive, zip::zip64_locator_signature);
    append_u32(archive, 0);
    append_u64(archive, end64_offset);
    append_u32(archive, 1);
  }
  append_u32(archive, zip::end_record_signature);
  append_u16(archive, 0);
  append_u16(archive, 0);
  append_u16(archive, layout.zip64 ? zip::count_deferred_to_zip64 : static_cast<std::uint16_t>(count));
  append_u16(archive, layout.zip64 ? zip::count_deferred_to_zip64 : static_cast<std::uint16_t>(count));
  append_u32(archive, layout.zip64 ? zip::deferred_to_zip64 : static_cast<std::uint32_t>(directory_size));
  append_u32(archive, layout.zip64 ? zip::deferred_to_zip64 : static_cast<std::uint32_t>(directory_offset));
  // A claimed length changes this field alone; the whole comment still follows, so the two may
  // disagree.
  append_u16(archive, layout.claimed_comment_length.value_or(
                          static_cast<std::uint16_t>(layout.comment.size())));
  archive += layout.comment;
  return archive;
}

std::string deflate_raw(const std::string& data, int level, int strategy) {
  z_stream stream{};
  // Negative window bits: a raw Deflate stream without zlib's wrapper.
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // The bound is asked after deflateInit2() because it depends on the stream's settings. With that
  // much room a single Z_FINISH call completes the stream, so no loop is needed.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

}  // namespace kalvora::testing
