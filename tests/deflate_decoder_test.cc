#include "download/zip/deflate_decoder.h"

#include "download/zip/byte_source.h"
#include "download/zip/member_failure.h"
#include "download/zip/zip_format.h"
#include "tests/support/sample_bytes.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalvora {
namespace {

// ISA-L keeps what it can't finish in its own buffers between calls: a
// block header or a match cut by the end of the input given, a match or a
// stored block cut by the end of the room, bits read ahead past the
// stream's end. Whatever the pieces the stream comes in and the room the
// data goes to, the data must come out whole and the bytes past the end
// be told, with one decoder used again for every stream.
TEST(DeflateDecoder, GivesBackTheDataWhateverPiecesItIsGivenAndRoomItHas) {
  const struct {
    const char* what;
    std::string data;
    int level;
    int strategy;
  } streams[] = {
      {"text, dynamic Huffman blocks", testing::sample_text(300 * 1024), 6, Z_DEFAULT_STRATEGY},
      {"text, fixed Huffman blocks", testing::sample_text(100 * 1024), 6, Z_FIXED},
      {"text, stored blocks", testing::sample_text(100 * 1024), 0, Z_DEFAULT_STRATEGY},
      {"noise, which zlib stores", testing::sample_noise(200 * 1024), 9, Z_DEFAULT_STRATEGY},
      {"1 MiB of zeros, matches of 258 bytes", std::string(1 << 20, '\0'), 9, Z_DEFAULT_STRATEGY},
      {"no bytes", "", 6, Z_DEFAULT_STRATEGY},
  };
  const struct {
    const char* what;
    std::size_t piece;
    std::size_t room;
  } shapes[] = {
      {"all at once", ~std::size_t{0} >> 33, ~std::size_t{0} >> 33},
      {"the reader's blocks", 64 * 1024, 256 * 1024},
      {"a byte of input at a time", 1, 64 * 1024},
      {"odd pieces into odd room", 7, 4099},
      {"room for a byte at a time", 64 * 1024, 1},
  };
  const std::size_t trailing_counts[] = {0, 3, 11};

  deflate_decoder decoder;
  std::vector<char> stored_buffer;
  for (const auto& stream : streams) {
    const std::string stored = testing::deflate_raw(stream.data, stream.level, stream.strategy);
    for (const auto& shape : shapes) {
      // A byte at a time through 1 MiB would take long under sanitizers and
      // find nothing that 300 KiB doesn't.
      if (shape.room == 1 && stream.data.size() > 300 * 1024) continue;
      for (const std::size_t trailing : trailing_counts) {
        SCOPED_TRACE(std::string(stream.what) + "; " + shape.what + "; " +
                     std::to_string(trailing) + " bytes after the stream");
        const std::string given = stored + std::string(trailing, '\x5a');
        const auto source = memory_source(given);
        stored_blocks blocks(*source, 0, given.size(), stored_buffer,
                             std::min(shape.piece, given.size()));
        directory_entry entry;
        entry.method = zip::deflate_method;
        entry.compressed_size = given.size();
        entry.uncompressed_size = stream.data.size();
        const std::size_t room = std::min(shape.room, stream.data.size() + 1);
        std::string unpacked;
        std::string failure;
        decoder.start(entry, blocks);
        try {
          for (;;) {
            const std::span<const char> block = decoder.next_block(room);
            if (block.empty()) break;
            ASSERT_LE(block.size(), room);
            unpacked.append(block.data(), block.size());
            ASSERT_LE(unpacked.size(), stream.data.size());
          }
        } catch (const member_failure& caught) {
          failure = caught.reason;
        }
        EXPECT_TRUE(unpacked == stream.data);
        EXPECT_EQ(failure, trailing == 0 ? ""
                                         : "its Deflate stream ends " + std::to_string(trailing) +
                                               " bytes before its compressed data does");
      }
    }
  }
}

}  // namespace
}  // namespace kalvora
