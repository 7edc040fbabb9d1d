/*
 * Encodes Deflate64 blocks bit by bit into `bytes` while it appends the decoded result to `data`,
 * so that a test can compare a decoder's output with it. Block methods turn lengths and distances
 * into symbols with extra bits and pass them to put_code() and put(), which share the bit position
 * in `used_`. A fixed block is written call by call, from fixed_block() to end_block(); dynamic
 * and stored blocks take one call. Matches reach back through `data` across block borders, so
 * blocks must be written in stream order.
 */
#include "tests/support/deflate64_writer.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace kalvora::testing {
namespace {

// Codes 30 and 31, which Deflate leaves unused, reach up to 49153 + 2^14 - 1 = 65536 here.
constexpr std::array<std::uint32_t, 32> distance_bases = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<unsigned, 32> distance_extra_bits = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12,
    13, 13, 14, 14};
// Length codes 257 to 284; 285 is 3 with 16 extra bits.
constexpr std::array<std::uint32_t, 28> length_bases = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,
    27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
constexpr std::array<unsigned, 28> length_extra_bits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                        2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr std::array<unsigned, 19> code_length_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// Finds the last base not above `distance`: 6 gives code 4, whose base is 5, and distance_symbol()
// then puts the remaining 1 into one extra bit.
unsigned distance_code(std::size_t distance) {
  unsigned code = 0;
  while (code + 1 < distance_bases.size() && distance_bases[code + 1] <= distance) ++code;
  return code;
}

// A symbol and the extra bits after its code.
struct coded {
  unsigned symbol;
  std::uint32_t extra = 0;
  unsigned extra_count = 0;
};

coded length_symbol(std::size_t length) {
  // Length 300 becomes symbol 285 with 297 in the extra bits. Length 258 still goes through the
  // table: symbol 284, base 227, extra 31.
  if (length > 258) return {285, static_cast<std::uint32_t>(length - 3), 16};
  unsigned index = 0;
  while (index + 1 < length_bases.size() && length_bases[index + 1] <= length) ++index;
  return {257 + index, static_cast<std::uint32_t>(length - length_bases[index]),
          length_extra_bits[index]};
}

coded distance_symbol(std::size_t distance) {
  const unsigned code = distance_code(distance);
  return {code, static_cast<std::uint32_t>(distance - distance_bases[code]),
          distance_extra_bits[code]};
}

// Lengths for a complete code over `symbols`: with 2^k - n of them one bit
// shorter than the rest, the code fills its room exactly.
std::map<unsigned, unsigned> code_lengths(const std::set<unsigned>& symbols) {
  std::map<unsigned, unsigned> lengths;
  // The general rule below would give a lone symbol length 0, which in the format means that the
  // symbol is absent.
  if (symbols.size() == 1) {
    lengths[*symbols.begin()] = 1;
    return lengths;
  }
  unsigned longest = 0;
  while ((std::size_t{1} << longest) < symbols.size()) ++longest;
  // Five symbols need three bits at most, and 8 - 5 = 3 of them get two: lengths 2, 2, 2, 3, 3
  // fill the code, as 3/4 + 2/8 = 1.
  const std::size_t shorter = (std::size_t{1} << longest) - symbols.size();
  std::size_t given = 0;
  for (const unsigned symbol : symbols) lengths[symbol] = given++ < shorter ? longest - 1 : longest;
  return lengths;
}

// The canonical codes that the format gives to `lengths`.
std::map<unsigned, std::uint32_t> canonical_codes(const std::map<unsigned, unsigned>& lengths) {
  std::array<unsigned, 16> counts{};
  for (const auto& [symbol, length] : lengths) ++counts[length];
  std::array<std::uint32_t, 16> next{};
  std::uint32_t code = 0;
  for (unsigned length = 1; length < 16; ++length) {
    // The first code of each length follows the last one of the length before, with a zero bit
    // added. For lengths 2, 2, 2, 3, 3, next[2] is 0 and next[3] is (0 + 3) << 1 = 6, which gives
    // 00, 01, 10, 110, 111.
    code = (code + counts[length - 1]) << 1;
    next[length] = code;
  }
  std::map<unsigned, std::uint32_t> codes;
  // The map runs in symbol order, which is the order in which a decoder hands out codes of equal
  // length.
  for (const auto& [symbol, length] : lengths) codes[symbol] = next[length]++;
  return codes;
}

}  // namespace

void deflate64_writer::fixed_block(bool last) {
  put(last ? 1 : 0, 1);
  put(1, 2);
}

void deflate64_writer::literal(char byte) {
  const auto value = static_cast<std::uint8_t>(byte);
  // The fixed code gives bytes below 144 eight bits and the rest nine: 65 is written as 0x71, 144
  // as 0x190.
  if (value < 144)
    put_code(0x30 + value, 8);
  else
    put_code(0x190 + value - 144, 9);
  data += byte;
}

void deflate64_writer::match(std::size_t length, std::size_t distance) {
  // Lengths 3 to 10 are symbols 257 to 264, which have no extra bits. Length 11 already goes out
  // as 285 with 8 in the extra bits.
  if (length <= 10) {
    put_fixed_length_symbol(254 + static_cast<unsigned>(length));
  } else {
    put_fixed_length_symbol(285);
    put(static_cast<std::uint32_t>(length - 3), 16);
  }
  const coded code = distance_symbol(distance);
  // Fixed blocks write distance codes as plain five-bit numbers, with the high bit first like
  // other codes.
  put_code(code.symbol, 5);
  put(code.extra, code.extra_count);
  copy_match(length, distance);
}

void deflate64_writer::end_block() { put_code(0, 7); }

void deflate64_writer::dynamic_block(bool last, const std::vector<piece>& pieces) {
  // The end-of-block symbol 256 is needed in each block; it also keeps literal_count at 257 or
  // more, so the header field below can't go under zero.
  std::set<unsigned> literal_symbols = {256};
  std::set<unsigned> distance_symbols;
  for (const piece& one : pieces) {
    for (const char byte : one.literals) literal_symbols.insert(static_cast<std::uint8_t>(byte));
    if (one.length == 0) continue;
    literal_symbols.insert(length_symbol(one.length).symbol);
    distance_symbols.insert(distance_symbol(one.distance).symbol);
  }
  const std::map<unsigned, unsigned> literal_lengths = code_lengths(literal_symbols);
  // A block without matches still lists one distance code, of no length.
  const std::map<unsigned, unsigned> distance_lengths =
      distance_symbols.empty() ? std::map<unsigned, unsigned>{} : code_lengths(distance_symbols);
  // The header lists lengths from symbol 0 up without gaps, so the count is the highest used
  // symbol plus one.
  const unsigned literal_count = *literal_symbols.rbegin() + 1;
  const unsigned distance_count = distance_symbols.empty() ? 1 : *distance_symbols.rbegin() + 1;

  put(last ? 1 : 0, 1);
  put(2, 2);
  put(literal_count - 257, 5);
  put(distance_count - 1, 5);
  // The code lengths' own code: 0 to 15 in four bits each, the repeats
  // unused.
  put(static_cast<std::uint32_t>(code_length_order.size() - 4), 4);
  // Sixteen symbols of four bits fill this code exactly, so the canonical code of each is its own
  // value. That is why put_lengths can write a length straight as a four-bit code.
  for (const unsigned symbol : code_length_order) put(symbol < 16 ? 4 : 0, 3);
  const auto put_lengths = [this](const std::map<unsigned, unsigned>& lengths, unsigned count) {
    for (unsigned symbol = 0; symbol < count; ++symbol) {
      const auto found = lengths.find(symbol);
      put_code(found == lengths.end() ? 0 : found->second, 4);
    }
  };
  put_lengths(literal_lengths, literal_count);
  put_lengths(distance_lengths, distance_count);

  const std::map<unsigned, std::uint32_t> literal_codes = canonical_codes(literal_lengths);
  const std::map<unsigned, std::uint32_t> distance_codes = canonical_codes(distance_lengths);
  const auto put_symbol = [this](const std::map<unsigned, std::uint32_t>& codes,
                                 const std::map<unsigned, unsigned>& lengths, const coded& code) {
    put_code(codes.at(code.symbol), lengths.at(code.symbol));
    put(code.extra, code.extra_count);
  };
  for (const piece& one : pieces) {
    for (const char byte : one.literals) {
      put_symbol(literal_codes, literal_lengths, {static_cast<std::uint8_t>(byte)});
      data += byte;
    }
    // Skipped here as in the collecting loop above: a piece without a match has no symbols in the
    // maps, and at() would throw.
    if (one.length == 0) continue;
    put_symbol(literal_codes, literal_lengths, length_symbol(one.length));
    put_symbol(distance_codes, distance_lengths, distance_symbol(one.distance));
    copy_match(one.length, one.distance);
  }
  put_symbol(literal_codes, literal_lengths, {256});
}

void deflate64_writer::stored_block(const std::string& stored, bool last) {
  put(last ? 1 : 0, 1);
  put(0, 2);
  // The two size fields start on a byte border, so each byte put after them lands whole in
  // `bytes`.
  align();
  put(static_cast<std::uint32_t>(stored.size()), 16);
  // The format repeats the size with its bits inverted as a check. The field's 16 bits limit a
  // block to 65535 bytes.
  put(static_cast<std::uint32_t>(~stored.size() & 0xffff), 16);
  for (const char byte : stored) put(static_cast<std::uint8_t>(byte), 8);
  data += stored;
}

void deflate64_writer::put_fixed_length_symbol(unsigned symbol) {
  // Symbols 256 to 279 take seven bits from 0, those from 280 eight bits from 0xc0. A test can
  // pass 286 or 287, which get codes but have no meaning in the format.
  if (symbol < 280)
    put_code(symbol - 256, 7);
  else
    put_code(0xc0 + symbol - 280, 8);
}

void deflate64_writer::put(std::uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    // `used_` is 0 when the last byte is full or none exists. After fixed_block(true) the byte is
    // 0x03 and `used_` is 3.
    if (used_ == 0) bytes.push_back('\0');
    bytes.back() = static_cast<char>(bytes.back() | (((value >> i) & 1) << used_));
    used_ = (used_ + 1) % 8;
  }
}

void deflate64_writer::put_code(std::uint32_t code, unsigned length) {
  for (unsigned i = length; i-- > 0;) put((code >> i) & 1, 1);
}

// The unwritten bits of the last byte are already zero, and the next put() opens a new byte. On a
// byte border nothing changes.
void deflate64_writer::align() { used_ = 0; }

void deflate64_writer::copy_match(std::size_t length, std::size_t distance) {
  // A match from before the start stands for no data: it must fail.
  if (distance > data.size()) return;
  // Copied byte by byte because a match may overlap its own output: with "ab" in `data`, length 5
  // at distance 2 appends "ababa".
  for (std::size_t i = 0; i < length; ++i) data += data[data.size() - distance];
}

}  // namespace kalvora::testing
