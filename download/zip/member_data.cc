#include "download/zip/member_data.h"

#include "download/zip/deflate_decoder.h"
#include "download/zip/libarchive_decoder.h"
#include "download/zip/stored_blocks.h"
#include "download/zip/zip_format.h"
#include "download/zip/zstandard_decoder.h"

namespace kalvora {
namespace {

std::unique_ptr<member_decoder> new_decoder(std::uint16_t method) {
  switch (method) {
    case zip::deflate_method: return std::make_unique<deflate_decoder>();
    case zip::zstandard_method: return std::make_unique<zstandard_decoder>();
    default: return std::make_unique<libarchive_decoder>();
  }
}

member_decoder& decoder_for(std::uint16_t method, member_buffers& buffers) {
  std::unique_ptr<member_decoder>& decoder = buffers.decoders[method];
  if (!decoder) decoder = new_decoder(method);
  return *decoder;
}

}  // namespace

void unpack_member_data(byte_source& source, std::uint64_t data_offset,
                        const directory_entry& entry, member_buffers& buffers,
                        const data_sink& sink) {
  if (data_offset > source.size() || entry.compressed_size > source.size() - data_offset)
    throw member_failure{"its data runs past the end of the archive"};
  stored_blocks stored(source, data_offset, entry.compressed_size, buffers.stored,
                       stored_block_size);
  checked_sink out(entry, sink);
  decode_member(decoder_for(entry.method, buffers), entry, stored, out);
}

}  // namespace kalvora
