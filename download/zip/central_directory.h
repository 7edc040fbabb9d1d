// The central directory of a ZIP archive: the members it holds, in the
// archive's own word.
#pragma once

#include "download/zip/byte_source.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalvora {

// One member as the directory lists it; sizes and offset are the Zip64
// values where the 32-bit fields defer to them.
struct directory_entry {
  // The stored bytes of the name, not yet decoded.
  std::string name;
  // "Version made by": the high byte names the system whose attributes
  // `external_attributes` holds.
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  // From the start of the file, with any bytes put before the archive (an
  // executable's, say) counted in.
  std::uint64_t local_header_offset = 0;
  // Read only for the folder bit of MS-DOS and its heirs.
  std::uint32_t external_attributes = 0;
};

// A directory that can't be found or read; what() is a one-line reason.
class directory_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A reader looks for the end of the central directory in this many bytes at
// the end of a file: the record itself and the longest comment it can have.
inline constexpr std::size_t end_record_search_span = 22 + 0xFFFF;

// Whether `source` ends as a ZIP archive does: with a whole end-of-central-
// directory record where read_central_directory looks for one, whatever
// stands before the archive (a self-extractor's program, say). Reads only
// the last end_record_search_span bytes.
bool ends_as_zip_archive(byte_source& source);

// Returns the members that the directory of the archive in `source` lists,
// in its order. The memory used is bounded by the directory's bytes, whatever
// count it claims. Throws directory_error.
std::vector<directory_entry> read_central_directory(byte_source& source);

}  // namespace kalvora
