// The SHA-256 of a download, computed over its chunks as they arrive:
// Windows' CNG there, OpenSSL elsewhere, the same digests.
#include "platform/network/sha256_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalvora::platform {
namespace {

TEST(sha256_digest, KnownDigestsWhateverTheChunks) {
  struct digest_case {
    const char* name;
    std::string bytes;
    const char* hex;
  };
  const std::string million(1000000, 'a');
  const digest_case cases[] = {
      {"nothing", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // One piece, then chunks that cut blocks of 64 bytes anywhere, an empty
  // one among them.
  const std::vector<std::size_t> chunkings = {0, 7, 63, 8192};
  for (const auto& c : cases) {
    for (const std::size_t chunk : chunkings) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
      sha256_digest digest;
      if (chunk == 0) {
        digest.add(c.bytes);
      } else {
        digest.add("");
        for (std::size_t at = 0; at < c.bytes.size(); at += chunk)
          digest.add(std::string_view(c.bytes).substr(at, chunk));
      }
      EXPECT_EQ(digest.hex(), c.hex);
    }
  }
}

}  // namespace
}  // namespace kalvora::platform
