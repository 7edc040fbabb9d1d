// Builds ZIP archives byte by byte for the extraction tests, including ones
// that no ordinary packer would write.
#pragma once

#include "download/zip/zip_format.h"
#include "tests/support/file_contents.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kalvora::testing {

// Compression methods as numbered in the ZIP format.
enum zip_method : std::uint16_t {
  zip_stored = zip::stored_method,
  zip_deflate = zip::deflate_method,
  zip_bzip2 = zip::bzip2_method,
  zip_lzma = zip::lzma_method,
  zip_zstandard = zip::zstandard_method,
};

// General-purpose flag bits.
inline constexpr std::uint16_t zip_encrypted_flag = zip::encrypted_flag;
inline constexpr std::uint16_t zip_utf8_name_flag = zip::utf8_name_flag;

// "Version made by" for Unix, whose external attributes carry a file mode in
// the high 16 bits.
inline constexpr std::uint16_t zip_made_by_unix = (3 << 8) | zip::version_deflate;
inline constexpr std::uint32_t zip_unix_symbolic_link = 0120777u << 16;

// Where a member's CRC-32 and sizes stand: in the local header, or in a
// data descriptor after the data (flag bit 3, the local header's fields
// zero), as streaming writers put them, with or without the descriptor's
// signature, which the format left optional.
enum class zip_descriptor { none, with_signature, without_signature };

// One member; `name` is stored byte for byte.
struct zip_member {
  std::string name = {};
  std::string data = {};
  std::uint16_t method = zip_stored;
  std::uint16_t flags = 0;
  std::uint16_t made_by = zip::version_deflate;
  std::uint32_t external_attributes = 0;
  // Stores a CRC-32 that does not match `data`, in both headers.
  bool wrong_crc = false;
  // Stored in place of the compressed data, e.g. to damage it.
  std::optional<std::string> stored_bytes = {};
  // The uncompressed size both headers give, in place of the data's.
  std::optional<std::uint64_t> declared_size = {};
  // The name the local header gives, in place of `name`.
  std::optional<std::string> local_name = {};
  // Extra fields of the directory entry, e.g. a Unicode path.
  std::string directory_extra = {};
  // Extra fields of the local header, which real packers fill otherwise than
  // the directory's: Info-ZIP writes a timestamp with three times and the
  // owner there, one time and no owner in the directory.
  std::string local_extra = {};
  zip_descriptor descriptor = zip_descriptor::none;
  // The local-header offset the directory gives, in place of the real one.
  std::optional<std::uint64_t> listed_offset = {};
};

// How the central directory is written.
struct zip_directory_layout {
  // Indices into the members, in the order the directory lists them; empty
  // lists them in the order their data stands in the archive.
  std::vector<std::size_t> order = {};
  // Writes every offset and count through the Zip64 records.
  bool zip64 = false;
  // With `zip64`, also both sizes of every member, in its local header, its
  // directory entry and its data descriptor, as a packer that streams a
  // file of unknown size writes them.
  bool zip64_sizes = false;
  // The member count and directory size the end records give, in place of
  // the real ones.
  std::optional<std::uint64_t> claimed_count = {};
  std::optional<std::uint64_t> claimed_directory_size = {};
  // The archive's comment, the last bytes of the file; it may hold records
  // of its own, even a whole archive.
  std::string comment = {};
  // The comment length the end record gives, in place of the comment's.
  std::optional<std::uint16_t> claimed_comment_length = {};
};

// Returns the bytes of an archive holding `members`, their data in the order
// given, then the central directory as `layout` says.
std::string zip_archive(const std::vector<zip_member>& members,
                        const zip_directory_layout& layout = {});

// Returns `count` zero bytes compressed with Deflate, made a block at a time
// so that they are never all in memory.
std::string deflated_zeros(std::uint64_t count);

// Returns `data` compressed with `method`, as a ZIP member stores it.
std::string zip_compress(zip_method method, const std::string& data);

// Raw Deflate, as ZIP packers write it, made by zlib at `level` (0 to 9)
// with `strategy` (zlib's Z_*_STRATEGY).
std::string deflate_raw(const std::string& data, int level, int strategy);

}  // namespace kalvora::testing
