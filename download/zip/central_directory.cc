#include "download/zip/central_directory.h"

#include "download/zip/zip_format.h"

#include <algorithm>
#include <optional>
#include <string>

namespace kalvora {
namespace {

using zip::directory_entry_size;
using zip::end_record_size;
using zip::zip64_end_record_size;
using zip::zip64_locator_size;

constexpr std::uint64_t past_the_end = ~std::uint64_t{0};
static_assert(end_record_search_span == end_record_size + 0xFFFF,
              "the search spans the record and the longest comment it can have");

// Where the directory stands: `start` in the file as it is, `declared` as
// the end records give it, which differ by the length of any prefix.
struct directory_location {
  std::uint64_t start = 0;
  std::uint64_t declared = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
};

bool has_signature(byte_source& source, std::uint64_t offset, std::uint32_t signature) {
  char bytes[4];
  return source.read(offset, sizeof bytes, bytes) &&
         zip::read_u32(std::string_view(bytes, sizeof bytes), 0) == signature;
}

// The directory ends where its end record (or the Zip64 one) begins, so the
// difference from the declared offset is the prefix's length. Some writers
// count a prefix in already; then the directory stands at its declared
// offset, and that wins.
directory_location place(byte_source& source, std::uint64_t record, std::uint64_t declared,
                         std::uint64_t size, std::uint64_t entries) {
  if (size > record)
    throw directory_error("its central directory would begin before the start of the file");
  directory_location location{record - size, declared, size, entries};
  // A directory found at its declared offset reaches up to the end record,
  // whatever size the record gives it.
  if (location.start != declared && declared < record &&
      has_signature(source, declared, zip::directory_entry_signature))
    location = {declared, declared, record - declared, entries};
  return location;
}

// The last bytes of a file, where its end record stands.
struct file_tail {
  std::uint64_t start = 0;
  std::string bytes;
};

file_tail read_tail(byte_source& source) {
  if (source.size() < end_record_size)
    throw directory_error("it is too short to be a ZIP archive");
  const std::uint64_t tail_size = std::min<std::uint64_t>(source.size(), end_record_search_span);
  const std::uint64_t tail_start = source.size() - tail_size;
  std::optional<std::string> tail =
      source.read_string(tail_start, static_cast<std::size_t>(tail_size));
  if (!tail) throw directory_error("its end can't be read");
  return {tail_start, std::move(*tail)};
}

// Returns where in `tail` the end record begins, or nothing without one.
// The end record is the signature nearest the end, whatever its comment's
// length says, for that is the one unzip, bsdtar and Python read: a file
// that holds several archives must unpack as the one that every scanner was
// shown, or not at all. A comment may hold the signature's bytes; then they
// are the record, and a record cut short refuses the file rather than
// passing over it to an earlier one.
std::optional<std::size_t> last_end_record(std::string_view tail) {
  for (std::size_t at = tail.size() - sizeof(std::uint32_t) + 1; at-- > 0;) {
    if (zip::read_u32(tail, at) != zip::end_record_signature) continue;
    if (tail.size() - at < end_record_size)
      throw directory_error("its last end-of-central-directory record is cut short");
    return at;
  }
  return std::nullopt;
}

directory_location find_directory(byte_source& source) {
  const file_tail tail = read_tail(source);
  const std::optional<std::size_t> at = last_end_record(tail.bytes);
  if (!at)
    throw directory_error(
        "no end of a central directory was found; it is not a ZIP archive or is cut short");
  const std::uint64_t record = tail.start + *at;
  const std::string_view end = std::string_view(tail.bytes).substr(*at);
  const std::uint64_t offset = zip::read_u32(end, 16);
  const std::uint64_t size = zip::read_u32(end, 12);
  const std::uint64_t entries = zip::read_u16(end, 10);

  // Where a Zip64 locator stands, the Zip64 end record comes between the
  // directory and this one, and its values hold even where these are not
  // all ones.
  if (record < zip64_locator_size ||
      !has_signature(source, record - zip64_locator_size, zip::zip64_locator_signature))
    return place(source, record, offset, size, entries);

  const std::optional<std::string> locator =
      source.read_string(record - zip64_locator_size, zip64_locator_size);
  if (!locator) throw directory_error("its Zip64 end locator can't be read");
  // The Zip64 end record usually stands right before the locator; its
  // declared offset, like the directory's, leaves a prefix out.
  std::uint64_t end64 = zip::read_u64(*locator, 8);
  const std::uint64_t adjacent = record - zip64_locator_size - std::min<std::uint64_t>(
      record - zip64_locator_size, zip64_end_record_size);
  if (!has_signature(source, end64, zip::zip64_end_record_signature)) end64 = adjacent;
  const std::optional<std::string> record64 = source.read_string(end64, zip64_end_record_size);
  if (!record64 || zip::read_u32(*record64, 0) != zip::zip64_end_record_signature)
    throw directory_error("its Zip64 end record is missing or damaged");
  return place(source, end64, zip::read_u64(*record64, 48), zip::read_u64(*record64, 40),
               zip::read_u64(*record64, 32));
}

// Fills in the values whose 32-bit fields defer to the Zip64 extra field,
// which holds just those, in a fixed order.
void read_zip64_extra(std::string_view extra, directory_entry& entry) {
  const bool wants_size = entry.uncompressed_size == zip::deferred_to_zip64;
  const bool wants_compressed = entry.compressed_size == zip::deferred_to_zip64;
  const bool wants_offset = entry.local_header_offset == zip::deferred_to_zip64;
  if (!wants_size && !wants_compressed && !wants_offset) return;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = zip::read_u16(extra, at);
    const std::size_t length = zip::read_u16(extra, at + 2);
    if (length > extra.size() - at - 4) break;
    if (id == zip::zip64_extra_id) {
      std::string_view field = extra.substr(at + 4, length);
      for (std::uint64_t* value : {wants_size ? &entry.uncompressed_size : nullptr,
                                   wants_compressed ? &entry.compressed_size : nullptr,
                                   wants_offset ? &entry.local_header_offset : nullptr}) {
        if (!value) continue;
        if (field.size() < 8) break;
        *value = zip::read_u64(field, 0);
        field.remove_prefix(8);
      }
      return;
    }
    at += 4 + length;
  }
}

}  // namespace

bool ends_as_zip_archive(byte_source& source) {
  try {
    return last_end_record(read_tail(source).bytes).has_value();
  } catch (const directory_error&) {
    return false;
  }
}

std::vector<directory_entry> read_central_directory(byte_source& source) {
  const directory_location location = find_directory(source);
  if (location.start > source.size() || location.size > source.size() - location.start)
    throw directory_error("its central directory lies past the end of the file");
  if (location.entries > location.size / directory_entry_size)
    throw directory_error("its central directory claims " + std::to_string(location.entries) +
                          " members, more than its " + std::to_string(location.size) +
                          " bytes can hold");
  // The prefix's length, when the directory was found after it: every
  // member's offset is moved by the same.
  const std::uint64_t shift = location.start - std::min(location.start, location.declared);

  std::vector<directory_entry> entries;
  entries.reserve(static_cast<std::size_t>(location.entries));
  std::uint64_t at = location.start;
  const std::uint64_t directory_end = location.start + location.size;
  for (std::size_t index = 0; index < location.entries; ++index) {
    const std::string damaged =
        "entry " + std::to_string(index + 1) + " of its central directory is damaged";
    if (directory_end - at < directory_entry_size) throw directory_error(damaged);
    const std::optional<std::string> fixed = source.read_string(at, directory_entry_size);
    if (!fixed || zip::read_u32(*fixed, 0) != zip::directory_entry_signature)
      throw directory_error(damaged);
    const std::size_t name_length = zip::read_u16(*fixed, 28);
    const std::size_t extra_length = zip::read_u16(*fixed, 30);
    const std::size_t comment_length = zip::read_u16(*fixed, 32);
    const std::uint64_t variable = name_length + extra_length;
    if (directory_end - at - directory_entry_size < variable + comment_length)
      throw directory_error(damaged);
    const std::optional<std::string> names =
        source.read_string(at + directory_entry_size, static_cast<std::size_t>(variable));
    if (!names) throw directory_error(damaged);

    directory_entry entry;
    entry.name = names->substr(0, name_length);
    entry.made_by = zip::read_u16(*fixed, 4);
    entry.flags = zip::read_u16(*fixed, 8);
    entry.method = zip::read_u16(*fixed, 10);
    entry.crc32 = zip::read_u32(*fixed, 16);
    entry.compressed_size = zip::read_u32(*fixed, 20);
    entry.uncompressed_size = zip::read_u32(*fixed, 24);
    entry.external_attributes = zip::read_u32(*fixed, 38);
    entry.local_header_offset = zip::read_u32(*fixed, 42);
    read_zip64_extra(std::string_view(*names).substr(name_length), entry);
    // An offset past the end stays past it, for the member to be refused.
    entry.local_header_offset = entry.local_header_offset <= source.size() - shift
                                    ? entry.local_header_offset + shift
                                    : past_the_end;
    entries.push_back(std::move(entry));
    at += directory_entry_size + variable + comment_length;
  }
  return entries;
}

}  // namespace kalvora
