// Any bytes as an archive's file, for the central-directory reader. It reads
// nothing past the end (the bytes are a copy of exactly their length, for
// AddressSanitizer to watch), what it keeps is bounded by the file's size,
// not by the counts the file claims, and every entry it returns is the word
// of a record that the file holds: the records stand one after another, each
// with the entry's name, flags, method, CRC-32, and the sizes and offset
// that are not deferred to Zip64, all offsets moved by one prefix's length
// and none past the end of the file.
#include "download/zip/byte_source.h"
#include "download/zip/central_directory.h"
#include "download/zip/zip_format.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using kalvora::directory_entry;
using kalvora::fuzzing::require;
namespace zip = kalvora::zip;

// The reader's mark for an offset past the end of the file.
constexpr std::uint64_t past_the_end = ~std::uint64_t{0};

// True when the records from `at` on give `entries`, one after another.
bool records_from(std::string_view bytes, std::size_t at,
                  const std::vector<directory_entry>& entries) {
  std::optional<std::uint64_t> prefix;
  for (const directory_entry& entry : entries) {
    if (bytes.size() - at < zip::directory_entry_size ||
        zip::read_u32(bytes, at) != zip::directory_entry_signature)
      return false;
    const std::size_t name_length = zip::read_u16(bytes, at + 28);
    const std::size_t variable =
        name_length + zip::read_u16(bytes, at + 30) + zip::read_u16(bytes, at + 32);
    if (bytes.size() - at - zip::directory_entry_size < variable) return false;
    if (bytes.substr(at + zip::directory_entry_size, name_length) != entry.name ||
        zip::read_u16(bytes, at + 4) != entry.made_by ||
        zip::read_u16(bytes, at + 8) != entry.flags ||
        zip::read_u16(bytes, at + 10) != entry.method ||
        zip::read_u32(bytes, at + 16) != entry.crc32 ||
        zip::read_u32(bytes, at + 38) != entry.external_attributes)
      return false;
    const std::uint32_t compressed = zip::read_u32(bytes, at + 20);
    const std::uint32_t size = zip::read_u32(bytes, at + 24);
    const std::uint32_t offset = zip::read_u32(bytes, at + 42);
    if (compressed != zip::deferred_to_zip64 && compressed != entry.compressed_size) return false;
    if (size != zip::deferred_to_zip64 && size != entry.uncompressed_size) return false;
    if (offset != zip::deferred_to_zip64 && entry.local_header_offset != past_the_end) {
      if (entry.local_header_offset < offset) return false;
      if (prefix && *prefix != entry.local_header_offset - offset) return false;
      prefix = entry.local_header_offset - offset;
    }
    at += zip::directory_entry_size + variable;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<char[]> bytes(new char[size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  const std::string_view file(bytes.get(), size);
  const std::unique_ptr<kalvora::byte_source> source = kalvora::memory_source(file);
  std::vector<directory_entry> entries;
  try {
    entries = kalvora::read_central_directory(*source);
  } catch (const kalvora::directory_error&) {
    return 0;
  }
  // Each entry takes 46 bytes of the file besides its name.
  std::size_t name_bytes = 0;
  for (const directory_entry& entry : entries) {
    name_bytes += entry.name.size();
    require(entry.local_header_offset == past_the_end || entry.local_header_offset <= size,
            "an entry's local header lies past the end of the file");
  }
  require(entries.size() * zip::directory_entry_size + name_bytes <= size,
          "the directory read holds more than the file's bytes");
  if (entries.empty()) return 0;

  bool found = false;
  for (std::size_t at = 0; !found && at + zip::directory_entry_size <= size; ++at)
    found = records_from(file, at, entries);
  require(found, "the entries read are not the records that the file holds");
  return 0;
}
