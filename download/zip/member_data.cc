/*
 * Unpacks one member from the archive into a sink: it checks that the stored bytes lie within the
 * source, picks a decoder by the entry's method and lets decode_member run the two together.
 * Decoders live in the caller's `buffers`, so passing the same ones again reuses them.
 */
#include "download/zip/member_data.h"

#include "download/zip/deflate64_decoder.h"
#include "download/zip/deflate_decoder.h"
#include "download/zip/libarchive_decoder.h"
#include "download/zip/stored_blocks.h"
#include "download/zip/zip_format.h"
#include "download/zip/zstandard_decoder.h"

namespace kalvora {
namespace {

template <typename decoder_type>
member_decoder& made(std::unique_ptr<member_decoder>& decoder) {
  // Made at the first member that needs it, so an unused method costs no decoder memory.
  if (!decoder) decoder = std::make_unique<decoder_type>();
  return *decoder;
}

member_decoder& decoder_for(std::uint16_t method, member_buffers& buffers) {
  switch (method) {
    case zip::deflate_method: return made<deflate_decoder>(buffers.deflate);
    case zip::deflate64_method: return made<deflate64_decoder>(buffers.deflate64);
    case zip::zstandard_method: return made<zstandard_decoder>(buffers.zstandard);
    default: return made<libarchive_decoder>(buffers.libarchive);
  }
}

}  // namespace

void unpack_member_data(byte_source& source, std::uint64_t data_offset,
                        const directory_entry& entry, member_buffers& buffers,
                        const data_sink& sink) {
  // Subtracting after the first test can't wrap, while adding offset and size could overflow 64
  // bits and pass.
  if (data_offset > source.size() || entry.compressed_size > source.size() - data_offset)
    throw member_failure{"its data runs past the end of the archive"};
  stored_blocks stored(source, data_offset, entry.compressed_size, buffers.stored,
                       stored_block_size);
  checked_sink out(entry, sink);
  decode_member(decoder_for(entry.method, buffers), entry, stored, out);
}

}  // namespace kalvora
