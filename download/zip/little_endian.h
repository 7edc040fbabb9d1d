// Reading the little-endian numbers of ZIP records from their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kalvora {

// The `size`-byte number at `at` in `bytes`, which the caller has checked
// to be long enough.
inline std::uint64_t little_endian(std::string_view bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int index = size - 1; index >= 0; --index)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(index)]);
  return value;
}

}  // namespace kalvora
