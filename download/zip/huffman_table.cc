/*
 * Turns a list of code lengths into the table that looked_up reads. The lengths are first checked
 * to fit, then codes are numbered in order of length and symbol, second-level tables are sized and
 * linked, and last each symbol's entry is copied to every index its code can show up at.
 */
#include "download/zip/huffman_table.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace kalvora::huffman {
namespace {

unsigned reversed(unsigned code, unsigned length) {
  unsigned result = 0;
  for (unsigned i = 0; i < length; ++i, code >>= 1) result = (result << 1) | (code & 1);
  return result;
}

}  // namespace

bool build_table(const std::uint8_t* lengths, unsigned count, table_entry (*symbol)(unsigned),
                 unsigned primary_bits, std::vector<table_entry>& table) {
  assert(count <= most_symbols && primary_bits >= 1 && primary_bits <= most_primary_bits);
  std::array<unsigned, longest_code + 1> counts{};
  for (unsigned s = 0; s < count; ++s) {
    assert(lengths[s] <= longest_code);
    ++counts[lengths[s]];
  }
  // Symbols without a code must not count, or the codes of length 1 would not start at 0.
  counts[0] = 0;
  int room = 1;
  for (unsigned length = 1; length <= longest_code; ++length) {
    // `room` is how many codes of this length are still free: three codes of length 1 give 2 - 3 =
    // -1, refused before `table` is touched.
    room = room * 2 - static_cast<int>(counts[length]);
    if (room < 0) return false;
  }
  std::array<unsigned, longest_code + 1> next_code{};
  unsigned code = 0;
  for (unsigned length = 1; length <= longest_code; ++length) {
    // Lengths 2, 1, 3, 3 give the first codes 0, 10 and 110 in binary for lengths 1, 2 and 3.
    code = (code + counts[length - 1]) << 1;
    next_code[length] = code;
  }

  // The stream gives a code's first bit first, so the table is indexed by
  // codes reversed; a second-level table is as large as the longest code
  // that starts with its first-level bits calls for.
  const unsigned primary_size = 1u << primary_bits;
  const unsigned primary_mask = primary_size - 1;
  std::array<std::uint16_t, most_symbols> codes{};
  std::array<std::uint8_t, 1u << most_primary_bits> subtable_bits{};
  for (unsigned s = 0; s < count; ++s) {
    if (lengths[s] == 0) continue;
    codes[s] = static_cast<std::uint16_t>(reversed(next_code[lengths[s]]++, lengths[s]));
    if (lengths[s] > primary_bits) {
      std::uint8_t& bits = subtable_bits[codes[s] & primary_mask];
      bits = std::max<std::uint8_t>(bits, static_cast<std::uint8_t>(lengths[s] - primary_bits));
    }
  }
  table.assign(primary_size, {0, 0, op_nothing});
  std::size_t size = primary_size;
  for (unsigned i = 0; i < primary_size; ++i) {
    if (subtable_bits[i] == 0) continue;
    table[i] = {static_cast<std::uint16_t>(size), subtable_bits[i], op_subtable};
    size += std::size_t{1} << subtable_bits[i];
  }
  table.resize(size, {0, 0, op_nothing});
  for (unsigned s = 0; s < count; ++s) {
    const unsigned length = lengths[s];
    if (length == 0) continue;
    table_entry entry = symbol(s);
    // The whole code's length, in a second-level table too, where the link's `bits` is the index
    // width instead.
    entry.bits = static_cast<std::uint8_t>(length);
    if (length <= primary_bits) {
      // The bits above a short code belong to whatever follows it, so a reversed code 011 fills 3,
      // 11, 19 and so on.
      for (unsigned i = codes[s]; i < primary_size; i += 1u << length) table[i] = entry;
    } else {
      const table_entry subtable = table[codes[s] & primary_mask];
      for (unsigned i = codes[s] >> primary_bits; i < (1u << subtable.bits);
           i += 1u << (length - primary_bits))
        table[subtable.base + i] = entry;
    }
  }
  return true;
}

}  // namespace kalvora::huffman
