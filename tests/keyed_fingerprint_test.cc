#include "platform/placing/keyed_fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace kalvora {
namespace {

// Bytes in no pattern that lines up with the blocks or the words.
std::string sample(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

void add_in_pieces(platform::keyed_fingerprint& fingerprint, const std::string& bytes,
                   std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    fingerprint.add(bytes.data() + at, std::min(piece, bytes.size() - at));
}

// Compared in the pieces that a transfer hands over, copied in blocks of
// another size: the pieces don't count, only the bytes.
TEST(keyed_fingerprint, TheSameBytesInAnyPiecesAreTheSame) {
  for (const std::size_t size : {0, 1, 511, 512, 513, 1024, 100003}) {
    const std::string bytes = sample(size);
    for (const std::size_t piece : {1, 7, 512, 4096, 262144}) {
      SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
      platform::keyed_fingerprint compared;
      add_in_pieces(compared, bytes, 16381);
      platform::keyed_fingerprint copied = compared.twin();
      add_in_pieces(copied, bytes, piece);
      EXPECT_TRUE(copied.same_bytes(compared));
    }
  }
}

// What another program could write into a file: one byte anywhere, a word
// moved, blocks swapped, the bytes of one word traded with those of the
// word NH multiplies it by, zeros after the end.
TEST(keyed_fingerprint, BytesThatDifferAnywhereDiffer) {
  const std::string original = sample(5000);
  const auto with = [&original](auto change) {
    std::string bytes = original;
    change(bytes);
    return bytes;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"the first byte", with([](std::string& b) { b[0] ^= 1; })},
      {"the last byte of a block", with([](std::string& b) { b[511] ^= 0x80; })},
      {"the first byte of the next block", with([](std::string& b) { b[512] ^= 1; })},
      {"the last byte, in a block cut short", with([](std::string& b) { b.back() ^= 1; })},
      {"a word traded with the one it is multiplied by",
       with([](std::string& b) { std::swap_ranges(b.begin(), b.begin() + 4, b.begin() + 256); })},
      {"two blocks swapped",
       with([](std::string& b) { std::swap_ranges(b.begin(), b.begin() + 512, b.begin() + 512); })},
      {"every byte", with([](std::string& b) { for (char& c : b) c = static_cast<char>(~c); })},
      {"a zero after the end", original + std::string(1, '\0')},
      {"the last byte gone", original.substr(0, original.size() - 1)},
  };
  for (const auto& [name, changed] : cases) {
    SCOPED_TRACE(name);
    ASSERT_NE(changed, original);
    platform::keyed_fingerprint compared;
    compared.add(original.data(), original.size());
    platform::keyed_fingerprint copied = compared.twin();
    copied.add(changed.data(), changed.size());
    EXPECT_FALSE(copied.same_bytes(compared));
  }
}

}  // namespace
}  // namespace kalvora
