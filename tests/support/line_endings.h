// Text as the program writes it on this platform.
#pragma once

#include "platform/text/text_encoding.h"

#include <string>

namespace kalvora::testing {

// `text` with each "\n" turned into the platform's line ending.
inline std::string with_line_endings(const std::string& text) {
  std::string converted;
  for (const char character : text) {
    if (character == '\n')
      converted += platform::line_ending;
    else
      converted += character;
  }
  return converted;
}

}  // namespace kalvora::testing
