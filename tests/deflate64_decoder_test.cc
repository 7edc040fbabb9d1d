#include "download/zip/deflate64_decoder.h"

#include "download/zip/byte_source.h"
#include "download/zip/member_failure.h"
#include "download/zip/zip_format.h"
#include "tests/support/deflate64_writer.h"
#include "tests/support/sample_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kalvora {
namespace {

// 7-Zip never writes a match longer than 257 bytes, so the longest length
// code is tried only here.
using stream_writer = testing::deflate64_writer;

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

// Decodes `stream` as one member with `decoder`, the stored bytes coming in
// pieces of `piece` bytes and the data going to room of `room`; returns the
// data, or the member's failure after "failed: ".
std::string decoded(deflate64_decoder& decoder, const std::string& stream, std::size_t piece,
                    std::size_t room, std::size_t data_size) {
  std::vector<char> stored_buffer;
  const auto source = memory_source(stream);
  stored_blocks blocks(*source, 0, stream.size(), stored_buffer,
                       std::max<std::size_t>(1, std::min(piece, stream.size())));
  directory_entry entry;
  entry.method = zip::deflate64_method;
  entry.compressed_size = stream.size();
  entry.uncompressed_size = data_size;
  std::string data;
  try {
    decoder.start(entry, blocks);
    for (;;) {
      const std::span<const char> block = decoder.next_block(room);
      if (block.empty()) break;
      data.append(block.data(), block.size());
      if (data.size() > data_size) return "failed: more data than the stream stands for";
    }
  } catch (const member_failure& failure) {
    return "failed: " + failure.reason;
  }
  return data;
}

// Blocks of the three kinds in the orders that real packers write them:
// 7-Zip at its highest level goes from dynamic codes to the fixed code and
// back within one member, with stored blocks between, and one decoder
// unpacks every member of an archive. Each block is read by its own code: a
// fixed block reads the fixed code whatever block or member came before it,
// a dynamic block its own, and matches reach back across blocks of every
// kind.
TEST(Deflate64Decoder, EachBlockIsReadByItsOwnCodeWhateverCameBefore) {
  using block = std::function<void(stream_writer&, bool last)>;
  // Each block repeats its own start and then the member from its start.
  const block fixed = [](stream_writer& stream, bool last) {
    stream.fixed_block(last);
    for (const char byte : std::string("fixed code\n")) stream.literal(byte);
    stream.match(25, 3);
    stream.match(40, stream.data.size());
    stream.end_block();
  };
  const block dynamic = [](stream_writer& stream, bool last) {
    const std::string literals = "a code of its own\n";
    const std::size_t before = stream.data.size() + literals.size() + 25;
    stream.dynamic_block(last, {{literals, 25, 3}, {"~\xe9", 300, before + 2}, {"end", 0, 0}});
  };
  const block stored = [](stream_writer& stream, bool last) {
    stream.stored_block("stored " + testing::sample_noise(200), last);
  };
  struct sequence_case {
    const char* what;
    // The blocks of each member, in order.
    std::vector<std::vector<block>> members;
  };
  const sequence_case cases[] = {
      {"a fixed block after a dynamic one", {{dynamic, fixed}}},
      {"a dynamic block after a fixed one", {{fixed, dynamic}}},
      {"fixed, dynamic, fixed", {{fixed, dynamic, fixed}}},
      {"dynamic, fixed, dynamic", {{dynamic, fixed, dynamic}}},
      {"stored blocks between the fixed and the dynamic ones",
       {{fixed, stored, dynamic, stored, fixed}}},
      {"across members: fixed, dynamic, fixed", {{fixed}, {dynamic}, {fixed}}},
      {"across members: one ending in a dynamic block, the next starting with a fixed one",
       {{fixed, dynamic}, {fixed, stored, dynamic}}},
      {"across members: dynamic, then stored, then fixed", {{dynamic}, {stored}, {fixed}}},
  };
  const struct {
    const char* what;
    std::size_t piece;
    std::size_t room;
  } shapes[] = {
      {"all at once", std::size_t{1} << 20, std::size_t{1} << 20},
      {"a byte of input at a time into odd room", 1, 7},
  };
  for (const sequence_case& c : cases) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(std::string(c.what) + "; " + shape.what);
      deflate64_decoder decoder;
      for (std::size_t index = 0; index < c.members.size(); ++index) {
        SCOPED_TRACE("member " + std::to_string(index + 1));
        stream_writer stream;
        const std::vector<block>& blocks = c.members[index];
        for (std::size_t at = 0; at < blocks.size(); ++at)
          blocks[at](stream, at + 1 == blocks.size());
        const std::string data =
            decoded(decoder, stream.bytes, shape.piece, shape.room, stream.data.size());
        EXPECT_TRUE(data == stream.data) << (data.rfind("failed: ", 0) == 0 ? data : "other bytes");
      }
    }
  }
}

}  // namespace
}  // namespace kalvora
