// Packs a list of files into a ZIP archive, Deflate or Zstandard, one member
// at a time, so the unpacking benchmark can have both from the same files;
// bsdtar and Python only write Deflate.
#include "download/zip/zip_format.h"

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace zip = kalvora::zip;

// Deflate's usual default, which zip and most packers use.
constexpr int deflate_level = 6;
// Zstandard's own default level.
constexpr int zstandard_level = 3;

using zip::append_u16;
using zip::append_u32;

// Compresses in a single call: deflateBound gives room for the worst case, so Z_FINISH must reach
// the end of the stream at once, and any other result is an error.
std::string deflate_raw(const std::string& data) {
  z_stream stream{};
  // Negative window bits: a raw Deflate stream, as ZIP stores it.
  if (deflateInit2(&stream, deflate_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // Frees zlib's state on every way out, the throw below included. It is set up only after
  // deflateInit2 has succeeded.
  std::unique_ptr<z_stream, decltype(&deflateEnd)> owned(&stream, &deflateEnd);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  return out;
}

std::string zstandard(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  // The result is either a length or an error code in the same type, so it must be tested before
  // it is used as a size.
  const std::size_t size =
      ZSTD_compress(out.data(), out.size(), data.data(), data.size(), zstandard_level);
  if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
  out.resize(size);
  return out;
}

// Refuses a value that a 32-bit field can't hold. The limit itself is refused too, because in ZIP
// that value tells a reader to look in a Zip64 record instead.
std::uint32_t narrow(std::uint64_t value, const std::string& what) {
  if (value >= zip::deferred_to_zip64) throw std::runtime_error(what + " needs Zip64, which this packer lacks");
  return static_cast<std::uint32_t>(value);
}

// The fields that the local header and the central directory share.
std::string common_fields(std::uint16_t method, std::uint32_t crc, std::uint32_t packed,
                          std::uint32_t size, const std::string& name) {
  std::string out;
  append_u16(out, method == zip::zstandard_method ? zip::version_newer_methods : zip::version_deflate);
  append_u16(out, zip::utf8_name_flag);
  append_u16(out, method);
  append_u32(out, 0);  // time and date
  append_u32(out, crc);
  append_u32(out, packed);
  append_u32(out, size);
  append_u16(out, static_cast<std::uint16_t>(name.size()));
  append_u16(out, 0);  // extra field
  return out;
}

// Writes each member's local header and data as soon as it is packed, and meanwhile collects its
// directory entry in memory. The directory and the end record can follow only after the last
// member, when the offsets and the count are known. An empty list of names gives an archive of
// just the end record.
void pack(std::uint16_t method, const char* archive_path, const std::string& root,
          std::istream& names) {
  std::ofstream archive(archive_path, std::ios::binary | std::ios::trunc);
  if (!archive) throw std::runtime_error(std::string("cannot create ") + archive_path);
  std::string directory;
  std::uint64_t offset = 0;
  std::uint32_t count = 0;
  for (std::string name; std::getline(names, name);) {
    std::ifstream input(root + "/" + name, std::ios::binary);
    if (!input) throw std::runtime_error("cannot read " + name);
    // The file is read whole because its checksum and both sizes go into the header, which comes
    // before the data.
    const std::string data{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    // ZIP's checksum covers the uncompressed data, whatever the method.
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    const std::string packed = method == zip::zstandard_method ? zstandard(data) : deflate_raw(data);
    const std::string fields = common_fields(method, crc, narrow(packed.size(), name),
                                             narrow(data.size(), name), name);
    std::string local;
    append_u32(local, zip::local_header_signature);
    local += fields + name;
    archive.write(local.data(), static_cast<std::streamsize>(local.size()));
    archive.write(packed.data(), static_cast<std::streamsize>(packed.size()));

    append_u32(directory, zip::directory_entry_signature);
    // The high byte, 3, makes readers take the upper half of the external attributes below as a
    // Unix mode.
    append_u16(directory, (3 << 8) | zip::version_newer_methods);  // made by Unix
    directory += fields;
    append_u16(directory, 0);  // comment
    append_u16(directory, 0);  // disk
    append_u16(directory, 0);  // internal attributes
    // A regular file with mode 644. The unsigned suffix matters: the shifted value, 2175008768, is
    // too large for a signed 32-bit integer.
    append_u32(directory, 0100644u << 16);
    // Where this member's local header starts, so the offset may move on only after this line.
    append_u32(directory, narrow(offset, "the archive"));
    directory += name;
    // The fixed part of a local header takes 30 bytes: with the name "a.txt" and 100 packed bytes,
    // the next member starts 135 bytes further on.
    offset += local.size() + packed.size();
    // Keeps the count below the Zip64 marker, so it fits the end record's 16-bit fields.
    if (++count == zip::count_deferred_to_zip64) throw std::runtime_error("too many members without Zip64");
  }
  std::string end;
  append_u32(end, zip::end_record_signature);
  append_u16(end, 0);
  append_u16(end, 0);
  append_u16(end, static_cast<std::uint16_t>(count));
  append_u16(end, static_cast<std::uint16_t>(count));
  append_u32(end, narrow(directory.size(), "the directory"));
  // By now the offset is just past the last member, which is where the directory is written.
  append_u32(end, narrow(offset, "the archive"));
  append_u16(end, 0);
  archive.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  archive.write(end.data(), static_cast<std::streamsize>(end.size()));
  // Closing flushes what is still buffered, so a full disk may show only here. The stream keeps
  // its error state, so this one check covers the earlier writes too.
  archive.close();
  if (!archive) throw std::runtime_error(std::string("cannot write ") + archive_path);
}

}  // namespace

// Usage: bench_zip_packer deflate|zstd ARCHIVE ROOT < names
// Each line of standard input names one file under ROOT, stored under that
// name.
int main(int argc, char** argv) {
  // Any other method word is refused here, so the choice below needs to test for "zstd" alone.
  if (argc != 4 || (std::strcmp(argv[1], "deflate") != 0 && std::strcmp(argv[1], "zstd") != 0)) {
    std::fprintf(stderr, "usage: %s deflate|zstd ARCHIVE ROOT < names\n", argv[0]);
    return 2;
  }
  try {
    pack(std::strcmp(argv[1], "zstd") == 0 ? zip::zstandard_method : zip::deflate_method, argv[2], argv[3],
         std::cin);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_zip_packer: %s\n", error.what());
    return 1;
  }
  return 0;
}
