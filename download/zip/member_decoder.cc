#include "download/zip/member_decoder.h"

namespace kalvora {
namespace {

// A decoder's output reaches the sink this much at a time: a staged file
// writes a block this large in one call, and the CRC-32 reads it while it is
// still in the processor's cache.
constexpr std::size_t unpacked_block_size = 256 * 1024;

}  // namespace

void decode_member(member_decoder& decoder, const directory_entry& entry, stored_blocks& stored,
                   checked_sink& out) {
  decoder.start(entry, stored);
  for (;;) {
    const std::span<const char> block = decoder.next_block(out.room(unpacked_block_size));
    if (block.empty()) break;
    out.take(block.data(), block.size());
  }
  out.finish();
}

}  // namespace kalvora
