#include "download/zip/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/support/sample_bytes.h"

namespace kalvora {
namespace {

// ISA-L's CRC-32 must be zlib's, whose seed and inversion ZIP's checksums
// follow, whether a member comes in one block or in many.
TEST(Crc32, IsZlibsInOneGoAndInPieces) {
  const std::string mebibyte = testing::sample_noise(1 << 20);
  const struct {
    const char* what;
    std::string bytes;
    std::size_t piece;
  } cases[] = {
      {"no bytes", "", 1},
      {"one byte", "a", 1},
      {"the check string", "123456789", 4},
      {"all bits set", std::string(1000, '\xff'), 7},
      {"1 MiB in one go", mebibyte, mebibyte.size()},
      {"1 MiB in odd pieces", mebibyte, 4099},
      {"1 MiB a byte at a time", mebibyte, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < c.bytes.size(); at += c.piece)
      crc = crc32_after(crc, c.bytes.data() + at, std::min(c.piece, c.bytes.size() - at));
    const auto zlib = ::crc32_z(0, reinterpret_cast<const Bytef*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(crc, zlib);
  }
  // The value that every CRC-32 of this kind gives for "123456789".
  EXPECT_EQ(crc32_after(0, "123456789", 9), 0xCBF43926u);
}

}  // namespace
}  // namespace kalvora
