// Deflate's canonical Huffman codes as lookup tables: a code is read from
// the stream's next bits in one lookup, or two for a code longer than the
// table's first level.
#pragma once

#include <cstdint>
#include <vector>

namespace kalvora::huffman {

// What a code stands for: `base` and `op` as the caller gave them for its
// symbol, `bits` the code's length. An entry whose op is `subtable` points
// to the second-level table at `base`, indexed by the next `bits` bits.
struct table_entry {
  std::uint16_t base;
  std::uint8_t bits;
  std::uint8_t op;
};

// Ops of the table's own; the caller's are below 32.
inline constexpr std::uint8_t op_subtable = 96;
inline constexpr std::uint8_t op_nothing = 128;

inline constexpr unsigned longest_code = 15;
inline constexpr unsigned most_symbols = 288;
inline constexpr unsigned most_primary_bits = 10;

// Fills `table` for the code whose lengths (0 for a symbol without one) are
// the `count` at `lengths`, each code's entry as `symbol` gives it, with a
// first level of `primary_bits` bits. A code that leaves room unused is
// allowed, as the format's single-distance blocks need; that room decodes
// to op_nothing. Returns false, `table` left open, when the lengths call for
// more codes than fit. `count` must be at most most_symbols, `primary_bits`
// at most most_primary_bits, each length at most longest_code.
bool build_table(const std::uint8_t* lengths, unsigned count, table_entry (*symbol)(unsigned),
                 unsigned primary_bits, std::vector<table_entry>& table);

// The entry for the code at the low end of `bits`.
inline table_entry looked_up(const table_entry* table, unsigned primary_bits, std::uint64_t bits) {
  table_entry entry = table[bits & ((1u << primary_bits) - 1)];
  if (entry.op == op_subtable)
    entry = table[entry.base + ((bits >> primary_bits) & ((1u << entry.bits) - 1))];
  return entry;
}

}  // namespace kalvora::huffman
