#include "download/zip/deflate64_decoder.h"

#include "download/zip/byte_source.h"
#include "download/zip/member_failure.h"
#include "download/zip/zip_format.h"
#include "tests/support/sample_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kalvora {
namespace {

// Writes a Deflate64 stream bit by bit in fixed-code and stored blocks, and
// keeps beside it the data the stream stands for, made the plain way. 7-Zip
// never writes a match longer than 257 bytes, so the longest length code
// is tried only here.
class stream_writer {
 public:
  void fixed_block(bool last) {
    put(last ? 1 : 0, 1);
    put(1, 2);
  }

  void stored_block(const std::string& bytes, bool last) {
    put(last ? 1 : 0, 1);
    put(0, 2);
    align();
    put(static_cast<std::uint32_t>(bytes.size()), 16);
    put(static_cast<std::uint32_t>(~bytes.size() & 0xffff), 16);
    for (const char byte : bytes) put(static_cast<std::uint8_t>(byte), 8);
    data += bytes;
  }

  void literal(char byte) {
    const auto value = static_cast<std::uint8_t>(byte);
    if (value < 144)
      put_code(0x30 + value, 8);
    else
      put_code(0x190 + value - 144, 9);
    data += byte;
  }

  // Lengths of 3 to 10 take a code of their own; longer ones the code of 3
  // with 16 extra bits, which Deflate lacks.
  void match(std::size_t length, std::size_t distance) {
    if (length <= 10) {
      put_fixed_length_symbol(254 + static_cast<unsigned>(length));
    } else {
      put_fixed_length_symbol(285);
      put(static_cast<std::uint32_t>(length - 3), 16);
    }
    unsigned code = 0;
    while (code + 1 < std::size(distance_bases) && distance_bases[code + 1] <= distance) ++code;
    put_code(code, 5);
    put(static_cast<std::uint32_t>(distance - distance_bases[code]), distance_extra_bits[code]);
    // A match from before the start stands for no data: it must fail.
    if (distance > data.size()) return;
    for (std::size_t i = 0; i < length; ++i) data += data[data.size() - distance];
  }

  void end_block() { put_code(0, 7); }

  void put_fixed_length_symbol(unsigned symbol) {
    if (symbol < 280)
      put_code(symbol - 256, 7);
    else
      put_code(0xc0 + symbol - 280, 8);
  }

  // Least significant bit first, as the format packs numbers.
  void put(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      if (used_ == 0) bytes.push_back('\0');
      bytes.back() = static_cast<char>(bytes.back() | (((value >> i) & 1) << used_));
      used_ = (used_ + 1) % 8;
    }
  }

  // Most significant bit first, as the format packs Huffman codes.
  void put_code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) put((code >> i) & 1, 1);
  }

  void align() { used_ = 0; }

  std::string bytes;
  std::string data;

 private:
  static constexpr std::uint32_t distance_bases[] = {
      1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
      49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
      2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
  static constexpr unsigned distance_extra_bits[] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                     4, 5, 5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                     10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
  unsigned used_ = 0;
};

struct stream_case {
  std::string what;
  std::string stored;
  std::string data;
  // Words of the failure; none for a stream that must come out whole.
  std::string failure;
};

std::vector<stream_case> stream_cases() {
  std::vector<stream_case> cases;
  const auto add = [&cases](std::string what, const stream_writer& stream) {
    cases.push_back({std::move(what), stream.bytes, stream.data, ""});
  };
  {
    stream_writer stream;
    stream.fixed_block(true);
    stream.literal('k');
    stream.match(65538, 1);
    stream.end_block();
    add("the longest match, 65538 bytes, all 16 extra bits set", stream);
    cases.push_back({"the longest match cut short", stream.bytes.substr(0, 3), "",
                     "its compressed data ends before its Deflate64 stream does"});
  }
  {
    stream_writer stream;
    stream.fixed_block(true);
    for (const char byte : std::string("abc\xe9")) stream.literal(byte);
    stream.match(259, 3);
    stream.match(1000, 262);
    stream.match(4, 1);
    stream.end_block();
    add("matches of 259 and 1000 bytes between short ones", stream);
  }
  {
    // Two stored blocks, since one holds at most 65535 bytes.
    const std::string noise = testing::sample_noise(70000);
    stream_writer stream;
    stream.stored_block(noise.substr(0, 35000), false);
    stream.stored_block(noise.substr(35000), false);
    stream.fixed_block(true);
    stream.match(300, 32769);
    stream.match(258, 49152);
    stream.match(258, 49153);
    stream.match(500, 65536);
    stream.match(3, 65535);
    stream.end_block();
    add("distances from 32769 to 65536, codes 30 and 31, back into stored blocks", stream);
  }
  {
    stream_writer stream;
    stream.fixed_block(true);
    stream.end_block();
    add("an empty fixed block alone", stream);
    cases.push_back({"no stored bytes at all", "", "", ""});
  }
  {
    stream_writer stream;
    stream.stored_block("", false);
    stream.fixed_block(false);
    stream.literal('x');
    stream.end_block();
    stream.stored_block("hello", true);
    add("an empty stored block, a fixed one, a stored one", stream);
  }
  {
    stream_writer stream;
    stream.fixed_block(true);
    stream.literal('a');
    stream.match(3, 2);
    stream.end_block();
    cases.push_back({"a match from before the start", stream.bytes, "",
                     "its Deflate64 data is damaged: it repeats bytes from before its start"});
  }
  {
    stream_writer stream;
    stream.fixed_block(true);
    stream.literal('a');
    stream.put_fixed_length_symbol(286);
    stream.put(0, 16);
    cases.push_back({"length code 286", stream.bytes, "",
                     "its Deflate64 data is damaged: it holds a code that stands for nothing"});
  }
  {
    stream_writer stream;
    stream.put(1, 1);
    stream.put(3, 2);
    stream.put(0, 16);
    cases.push_back({"block type 3", stream.bytes, "",
                     "its Deflate64 data is damaged: a block header is not valid"});
  }
  {
    stream_writer stream;
    stream.put(1, 1);
    stream.put(0, 2);
    stream.align();
    stream.put(5, 16);
    stream.put(5, 16);
    stream.put(0, 20);
    stream.put(0, 20);
    cases.push_back({"a stored length and a complement that disagree", stream.bytes, "",
                     "its Deflate64 data is damaged: a stored block's length does not match"});
  }
  return cases;
}

// The decoder keeps a block header, a match or a stored block cut by the
// end of the input or of the room in its own state between calls, and
// slides its window once the room runs out. Whatever the pieces the stream
// comes in and the room the data goes to, the data must come out whole and
// bytes past the end be told, with one decoder used again for every stream.
TEST(Deflate64Decoder, HandMadeStreamsComeOutWholeOrFailAsTheyShould) {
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
  deflate64_decoder decoder;
  std::vector<char> stored_buffer;
  for (const stream_case& stream : stream_cases()) {
    for (const auto& shape : shapes) {
      for (const std::size_t trailing : {std::size_t{0}, std::size_t{3}}) {
        // Bytes after a stream that fails, or after none, tell nothing more.
        if (trailing > 0 && (!stream.failure.empty() || stream.stored.empty())) continue;
        SCOPED_TRACE(stream.what + "; " + shape.what + "; " + std::to_string(trailing) +
                     " bytes after the stream");
        const std::string given = stream.stored + std::string(trailing, '\x5a');
        const auto source = memory_source(given);
        stored_blocks blocks(*source, 0, given.size(), stored_buffer,
                             std::max<std::size_t>(1, std::min(shape.piece, given.size())));
        directory_entry entry;
        entry.method = zip::deflate64_method;
        entry.compressed_size = given.size();
        const bool fails = !stream.failure.empty();
        // A failing stream may give bytes before its fault; only the fault
        // is checked.
        entry.uncompressed_size = fails ? 1 << 20 : stream.data.size();
        const std::size_t room = std::min<std::size_t>(shape.room, entry.uncompressed_size + 1);
        std::string unpacked;
        std::string failure;
        decoder.start(entry, blocks);
        try {
          for (;;) {
            const std::span<const char> block = decoder.next_block(room);
            if (block.empty()) break;
            ASSERT_LE(block.size(), room);
            unpacked.append(block.data(), block.size());
            ASSERT_LE(unpacked.size(), entry.uncompressed_size);
          }
        } catch (const member_failure& caught) {
          failure = caught.reason;
        }
        if (fails) {
          EXPECT_NE(failure.find(stream.failure), std::string::npos) << failure;
          continue;
        }
        EXPECT_TRUE(unpacked == stream.data) << unpacked.size() << " bytes of "
                                             << stream.data.size();
        EXPECT_EQ(failure, trailing == 0 ? ""
                                           : "its Deflate64 stream ends 3 bytes before its "
                                             "compressed data does");
      }
    }
  }
}

}  // namespace
}  // namespace kalvora
