#include "download/zip/crc32.h"

#include <isa-l/crc.h>

namespace kalvora {

// ISA-L has two CRC-32s with this polynomial: crc32_ieee shifts the bits the
// other way round, and only the reflected one is ZIP's. It inverts the CRC
// on the way in and out, as zlib does, so the two chain alike.
std::uint32_t crc32_after(std::uint32_t crc, const char* data, std::size_t size) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), size);
}

}  // namespace kalvora
