// A member's stored bytes, read from the archive a block at a time for its
// decoder.
#pragma once

#include "download/zip/byte_source.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kalvora {

// 64 KiB: large enough that reads are few, small enough to stay in the
// processor's cache beside the decoder's output block.
inline constexpr std::size_t stored_block_size = 64 * 1024;

class stored_blocks {
 public:
  // Serves the `size` bytes of `source` from `offset` on, at most
  // `block_size` (at least 1) at a time, through `buffer`; `source` and
  // `buffer` must outlive it.
  stored_blocks(byte_source& source, std::uint64_t offset, std::uint64_t size,
                std::vector<char>& buffer, std::size_t block_size);

  // Returns the next block, which stays as it is until the next call; empty
  // once every byte has been served. Throws member_failure when the archive
  // can't be read; what the source throws passes through unchanged.
  std::span<char> next();

  // The bytes not yet served.
  std::uint64_t left() const { return left_; }

 private:
  byte_source& source_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::vector<char>& buffer_;
  std::size_t block_size_;
};

}  // namespace kalvora
