/*
 * Both generators start from fixed seeds and use 32-bit arithmetic that wraps, so equal sizes give
 * equal bytes.
 */
#include "tests/support/sample_bytes.h"

#include <cstdint>

namespace kalvora::testing {

std::string sample_text(std::size_t size) {
  std::string data;
  std::uint32_t state = 12345;
  while (data.size() < size) {
    state = state * 1103515245u + 12345u;
    data += "line " + std::to_string(data.size()) + " " + std::to_string(state % 1000) + "\n";
  }
  data.resize(size);
  return data;
}

std::string sample_noise(std::size_t size) {
  std::string data;
  data.reserve(size);
  std::uint32_t state = 3;
  while (data.size() < size) {
    // The low bits of such a sequence repeat after short periods, so the byte comes from the top
    // eight.
    state = state * 1664525u + 1013904223u;
    data += static_cast<char>(state >> 24);
  }
  return data;
}

}  // namespace kalvora::testing
