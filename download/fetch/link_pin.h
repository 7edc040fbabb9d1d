// The SHA-256 that a link can pin its file to, in a "#sha256=" fragment.
#pragma once

#include <string>
#include <string_view>

namespace kalvora {

// What the fragment of a link says about the file it must deliver. The
// fragment is never sent to the server, so a pin changes nothing about the
// request.
struct link_pin {
  // The fragment starts with "sha256=".
  bool present = false;
  // The pinned digest as 64 lower-case hexadecimal digits; empty when the
  // fragment starts with "sha256=" but is not followed by exactly that.
  std::string sha256;
};

// Reads the pin of `link`, e.g. "https://example.org/setup.exe#sha256=<64
// hexadecimal digits, either case>". Any other fragment is no pin, and an
// address that the connection can't read has none.
link_pin pin_of(std::string_view link);

}  // namespace kalvora
