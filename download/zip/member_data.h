// Unpacking one ZIP member's data, on the central directory's word about its
// method, sizes and checksum, with the decoder that its method calls for.
#pragma once

#include "download/zip/byte_source.h"
#include "download/zip/central_directory.h"
#include "download/zip/checked_sink.h"
#include "download/zip/member_decoder.h"
#include "download/zip/member_failure.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kalvora {

// The memory that unpacking borrows: the stored bytes on their way to a
// decoder, and one decoder of each kind with its output. Kept by the caller
// from member to member, it spares each member fresh memory; each part is
// made when first needed. One libarchive decoder serves every other method,
// so that an archive of many methods holds one reader at most.
struct member_buffers {
  std::vector<char> stored;
  std::unique_ptr<member_decoder> deflate;
  std::unique_ptr<member_decoder> deflate64;
  std::unique_ptr<member_decoder> zstandard;
  std::unique_ptr<member_decoder> libarchive;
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
