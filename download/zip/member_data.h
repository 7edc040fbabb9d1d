// Unpacking one ZIP member's data, on the central directory's word about its
// method, sizes and checksum: Deflate with ISA-L, Zstandard with libzstd, the
// other methods with libarchive.
#pragma once

#include "download/zip/byte_source.h"
#include "download/zip/central_directory.h"
#include "download/zip/deflate_decoder.h"
#include "download/zip/member_failure.h"
#include "download/zip/zstandard_decoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kalvora {

// Receives each block of unpacked data; it may throw to stop the unpacking,
// and the exception leaves unpack_member_data as it was thrown.
using data_sink = std::function<void(const char* data, std::size_t size)>;

// The memory that unpacking borrows: the stored bytes on their way to a
// decoder, Deflate's and Zstandard's output and their decoders. Kept by the
// caller from member to member, it spares each member fresh memory; each
// part is made when first needed.
struct member_buffers {
  std::vector<char> stored;
  std::vector<char> unpacked;
  std::unique_ptr<deflate_decoder> deflate;
  std::unique_ptr<zstandard_decoder> zstandard;
};

// Unpacks the data of `entry`, stored in `source` from `data_offset` on, and
// hands it to `sink`. The data never runs past the compressed size or, once
// unpacked, the uncompressed size that the directory declares; it must then
// match the declared size and CRC-32, and the block that completes it
// reaches the sink only once it did. Throws member_failure when the data is
// damaged or can't be unpacked; what `source` or `sink` throw passes through
// unchanged.
void unpack_member_data(byte_source& source, std::uint64_t data_offset,
                        const directory_entry& entry, member_buffers& buffers,
                        const data_sink& sink);

}  // namespace kalvora
