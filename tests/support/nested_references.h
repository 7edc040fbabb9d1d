// links.ini texts whose references stand for much more than they hold, as a
// stranger's list may.
#pragma once

#include <string>

namespace kalvora::testing {

// `count` copies of "%(name)s".
inline std::string references(const std::string& name, int count) {
  std::string text;
  for (int copy = 0; copy < count; ++copy) text += "%(" + name + ")s";
  return text;
}

// Section "links" on line 1, then lines 2 to 5: k0 holds 64 bytes, k1 refers
// to it 16 times (1 KiB), k2 to k1 16 times (16 KiB) and k3 to k2 4 times:
// 64 KiB, the most that a value's references may make of it. Every line ends
// in "\n".
inline std::string sixty_four_kibibytes_in_k3() {
  return "[links]\nk0 = " + std::string(64, 'a') + "\nk1 = " + references("k0", 16) +
         "\nk2 = " + references("k1", 16) + "\nk3 = " + references("k2", 4) + "\n";
}

}  // namespace kalvora::testing
