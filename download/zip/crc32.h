// The CRC-32 that ZIP keeps of every member's data, computed with ISA-L.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalvora {

// Returns the CRC-32 of some bytes followed by the `size` bytes at `data`,
// given `crc`, the CRC-32 of those first bytes; 0 is that of no bytes. The
// same CRC-32 as ZIP's, gzip's and zlib's crc32(), so a member's can be
// taken a block at a time.
std::uint32_t crc32_after(std::uint32_t crc, const char* data, std::size_t size);

}  // namespace kalvora
