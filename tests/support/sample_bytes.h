// Made-up contents for files and archive members, the same on every run.
#pragma once

#include <cstddef>
#include <string>

namespace kalvora::testing {

// Returns `size` bytes of numbered text lines, which compress well and hold
// long matches.
std::string sample_text(std::size_t size);

// Returns `size` bytes of every value from a pseudo-random sequence, which no
// compressor shrinks.
std::string sample_noise(std::size_t size);

}  // namespace kalvora::testing
