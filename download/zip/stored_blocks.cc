/*
 * Reads a member's stored bytes front to back through one borrowed buffer, so each block
 * overwrites the one before.
 */
#include "download/zip/stored_blocks.h"

#include "download/zip/member_failure.h"

#include <algorithm>

namespace kalvora {

stored_blocks::stored_blocks(byte_source& source, std::uint64_t offset, std::uint64_t size,
                             std::vector<char>& buffer, std::size_t block_size)
    : source_(source), offset_(offset), left_(size), buffer_(buffer), block_size_(block_size) {
  if (buffer_.size() < block_size_) buffer_.resize(block_size_);
}

std::span<char> stored_blocks::next() {
  // The minimum is taken in 64 bits before the cast, so a large remainder isn't cut short where
  // size_t is narrower: 150,000 bytes left with 65,536-byte blocks give 65,536, 65,536 and 18,928.
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left_, block_size_));
  if (count == 0) return {};
  if (!source_.read(offset_, count, buffer_.data()))
    throw member_failure{"the archive can't be read"};
  offset_ += count;
  left_ -= count;
  return {buffer_.data(), count};
}

}  // namespace kalvora
