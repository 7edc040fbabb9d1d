#include "download/zip/deflate64_decoder.h"

#include "download/zip/huffman_table.h"
#include "download/zip/member_failure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace kalvora {
namespace {

using huffman::build_table;
using huffman::looked_up;
using huffman::longest_code;
using huffman::op_nothing;
using huffman::table_entry;
using bit_reader = deflate64_decoder::bit_reader;

// A match reaches back at most this far, and the window keeps as much of
// what came before the block being written.
constexpr std::size_t history_size = 64 * 1024;
constexpr std::size_t first_room = 256 * 1024;
// Matches are copied 8 bytes at a time and may write up to 7 bytes past
// their end, into room that nothing has been given out from yet.
constexpr std::size_t copy_slack = 16;

// A table entry's op: below 32 it is a length's or distance's count of
// extra bits; these say what else the code stands for.
constexpr std::uint8_t op_literal = 32;
constexpr std::uint8_t op_end = 64;

constexpr unsigned literal_bits = 10;
constexpr unsigned distance_bits = 8;
constexpr unsigned code_length_bits = 7;

// Deflate64 differs from Deflate in these tables alone: the last length
// code is 3 with 16 extra bits where Deflate has 258 with none, and codes
// 30 and 31, which Deflate leaves unused, reach past 32 KiB.
constexpr std::array<std::uint16_t, 29> length_bases = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> length_extra_bits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint16_t, 32> distance_bases = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> distance_extra_bits = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12,
    13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> code_length_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr unsigned most_literal_codes = huffman::most_symbols;
constexpr unsigned most_distance_codes = 32;

table_entry literal_symbol(unsigned symbol) {
  if (symbol < 256) return {static_cast<std::uint16_t>(symbol), 0, op_literal};
  if (symbol == 256) return {0, 0, op_end};
  if (symbol - 257 < length_bases.size())
    return {length_bases[symbol - 257], 0, length_extra_bits[symbol - 257]};
  // 286 and 287 take a place in the fixed code but stand for no length.
  return {0, 0, op_nothing};
}

table_entry distance_symbol(unsigned symbol) {
  return {distance_bases[symbol], 0, distance_extra_bits[symbol]};
}

table_entry code_length_symbol(unsigned symbol) {
  return {static_cast<std::uint16_t>(symbol), 0, 0};
}

[[noreturn]] void damaged(const char* why) {
  throw member_failure{std::string("its Deflate64 data is damaged: ") + why};
}

[[noreturn]] void cut_short() {
  throw member_failure{"its compressed data ends before its Deflate64 stream does"};
}

void build(const std::uint8_t* lengths, unsigned count, table_entry (*symbol)(unsigned),
           unsigned primary_bits, std::vector<table_entry>& table) {
  if (!build_table(lengths, count, symbol, primary_bits, table))
    damaged("a Huffman code has more codes than fit");
}

// Checks `entry` against the bits the buffer holds; bits past them read as
// whatever the buffer holds there, so a code that needs them was cut short.
inline void check_code(const table_entry& entry, const bit_reader& reader) {
  if (entry.op == op_nothing) {
    if (reader.count < longest_code) cut_short();
    damaged("it holds a code that stands for nothing");
  }
  if (entry.bits > reader.count) cut_short();
}

inline void drop(bit_reader& reader, unsigned count) {
  reader.bits >>= count;
  reader.count -= count;
}

// Reads 8 bytes at once where the block given has them: the bytes past the
// whole ones taken land in the buffer's high bits and are read again, to the
// same values, by the next fill.
inline bool fill_fast(bit_reader& reader) {
  if (reader.end - reader.next < 8) return false;
  std::uint64_t word;
  std::memcpy(&word, reader.next, sizeof word);
  reader.bits |= word << reader.count;
  reader.next += (63 - reader.count) >> 3;
  reader.count |= 56;
  return true;
}

inline std::uint8_t* copy_match(std::uint8_t* out, std::size_t distance, std::size_t count) {
  const std::uint8_t* from = out - distance;
  std::uint8_t* const end = out + count;
  if (distance >= count && count > 64) {
    std::memcpy(out, from, count);
  } else if (distance >= 8) {
    // A match may overlap its own output, but never within 8 bytes.
    for (; out < end; out += 8, from += 8) {
      std::uint64_t word;
      std::memcpy(&word, from, sizeof word);
      std::memcpy(out, &word, sizeof word);
    }
  } else if (distance == 1) {
    std::memset(out, *from, count);
  } else {
    for (; out < end; ++out, ++from) *out = *from;
  }
  return end;
}

}  // namespace

deflate64_decoder::deflate64_decoder() : window_(history_size + first_room + copy_slack) {
  literals_.reserve(1024 + most_literal_codes * 32);
  distances_.reserve(256 + most_distance_codes * 128);
  code_lengths_.reserve(1u << code_length_bits);
}

void deflate64_decoder::start(const directory_entry& entry, stored_blocks& stored) {
  stored_ = &stored;
  reader_ = {};
  window_used_ = 0;
  last_block_ = false;
  stored_left_ = 0;
  match_left_ = 0;
  match_distance_ = 0;
  // As with Deflate, some packers store an empty file without a single byte.
  ended_ = entry.compressed_size == 0;
  step_ = ended_ ? step::done : step::header;
}

std::span<const char> deflate64_decoder::next_block(std::size_t room) {
  while (!ended_) {
    if (step_ == step::done) {
      check_end();
      ended_ = true;
      break;
    }
    if (window_used_ + room + copy_slack > window_.size()) {
      if (window_used_ > history_size) {
        std::memmove(window_.data(), window_.data() + window_used_ - history_size, history_size);
        window_used_ = history_size;
      }
      if (window_used_ + room + copy_slack > window_.size())
        window_.resize(window_used_ + room + copy_slack);
    }
    std::uint8_t* const start = window_.data() + window_used_;
    const std::size_t written = decode(start, room);
    window_used_ += written;
    if (written > 0) return {reinterpret_cast<const char*>(start), written};
  }
  return {};
}

std::size_t deflate64_decoder::decode(std::uint8_t* out, std::size_t room) {
  std::uint8_t* at = out;
  std::uint8_t* const end = out + room;
  while (at < end) {
    switch (step_) {
      case step::header: read_header(); break;
      case step::stored: at = copy_stored(at, end); break;
      case step::codes: at = decode_codes(at, end); break;
      case step::done: return static_cast<std::size_t>(at - out);
    }
  }
  return static_cast<std::size_t>(at - out);
}

std::uint8_t* deflate64_decoder::decode_codes(std::uint8_t* out, std::uint8_t* out_end) {
  // Locals, not members: every byte written could alias a member, and the
  // loop would read them all again after each one.
  std::uint8_t* const window = window_.data();
  const table_entry* const literals = literals_.data();
  const table_entry* const distances = distances_.data();
  bit_reader reader = reader_;
  if (match_left_ > 0) {
    // The window slid since the match began; it keeps the farthest distance
    // the format has, so this holds for any stream.
    if (match_distance_ > static_cast<std::size_t>(out - window))
      damaged("it repeats bytes from before its start");
    const std::size_t count = std::min<std::size_t>(match_left_, out_end - out);
    out = copy_match(out, match_distance_, count);
    match_left_ -= static_cast<std::uint32_t>(count);
  }
  while (out < out_end) {
    if (reader.count < 32 && !fill_fast(reader)) reader = filled(reader);
    table_entry entry = looked_up(literals, literal_bits, reader.bits);
    check_code(entry, reader);
    drop(reader, entry.bits);
    if (entry.op == op_literal) {
      *out++ = static_cast<std::uint8_t>(entry.base);
      continue;
    }
    if (entry.op == op_end) {
      step_ = last_block_ ? step::done : step::header;
      break;
    }
    // A length code and its extra bits take at most 31 bits, so a distance
    // code after them may need the buffer filled again.
    if (entry.op > reader.count) cut_short();
    const std::size_t length = entry.base + (reader.bits & ((std::uint64_t{1} << entry.op) - 1));
    drop(reader, entry.op);
    if (reader.count < 32 && !fill_fast(reader)) reader = filled(reader);
    entry = looked_up(distances, distance_bits, reader.bits);
    check_code(entry, reader);
    drop(reader, entry.bits);
    if (entry.op > reader.count) cut_short();
    const std::size_t distance = entry.base + (reader.bits & ((std::uint64_t{1} << entry.op) - 1));
    drop(reader, entry.op);
    if (distance > static_cast<std::size_t>(out - window))
      damaged("it repeats bytes from before its start");
    const std::size_t count = std::min<std::size_t>(length, out_end - out);
    out = copy_match(out, distance, count);
    if (count < length) {
      match_left_ = static_cast<std::uint32_t>(length - count);
      match_distance_ = static_cast<std::uint32_t>(distance);
    }
  }
  reader_ = reader;
  return out;
}

std::uint8_t* deflate64_decoder::copy_stored(std::uint8_t* out, std::uint8_t* out_end) {
  bit_reader& reader = reader_;
  while (stored_left_ > 0 && reader.count >= 8 && out < out_end) {
    *out++ = static_cast<std::uint8_t>(reader.bits);
    drop(reader, 8);
    --stored_left_;
  }
  if (reader.count == 0) {
    // Whatever a fast fill left above the buffer's bits is read directly
    // from here on.
    reader.bits = 0;
    while (stored_left_ > 0 && out < out_end) {
      if (reader.next == reader.end) {
        if (stored_->left() == 0) cut_short();
        const std::span<const char> block = stored_->next();
        reader.next = reinterpret_cast<const std::uint8_t*>(block.data());
        reader.end = reader.next + block.size();
        continue;
      }
      const std::size_t count = std::min<std::size_t>(
          {stored_left_, static_cast<std::size_t>(reader.end - reader.next),
           static_cast<std::size_t>(out_end - out)});
      std::memcpy(out, reader.next, count);
      out += count;
      reader.next += count;
      stored_left_ -= static_cast<std::uint32_t>(count);
    }
  }
  if (stored_left_ == 0) step_ = last_block_ ? step::done : step::header;
  return out;
}

void deflate64_decoder::read_header() {
  const std::uint32_t header = take_bits(3);
  last_block_ = (header & 1) != 0;
  switch (header >> 1) {
    case 0: {
      drop(reader_, reader_.count % 8);
      const std::uint32_t length = take_bits(16);
      const std::uint32_t check = take_bits(16);
      if (length != (~check & 0xffff))
        damaged("a stored block's length does not match its complement");
      stored_left_ = length;
      step_ = step::stored;
      return;
    }
    case 1: use_fixed_tables(); break;
    case 2: read_dynamic_tables(); break;
    default: damaged("a block header is not valid");
  }
  step_ = step::codes;
}

void deflate64_decoder::use_fixed_tables() {
  if (fixed_tables_) return;
  std::array<std::uint8_t, most_literal_codes> literal_lengths{};
  std::fill(literal_lengths.begin(), literal_lengths.begin() + 144, 8);
  std::fill(literal_lengths.begin() + 144, literal_lengths.begin() + 256, 9);
  std::fill(literal_lengths.begin() + 256, literal_lengths.begin() + 280, 7);
  std::fill(literal_lengths.begin() + 280, literal_lengths.end(), 8);
  std::array<std::uint8_t, most_distance_codes> distance_lengths;
  distance_lengths.fill(5);
  build(literal_lengths.data(), most_literal_codes, literal_symbol, literal_bits, literals_);
  build(distance_lengths.data(), most_distance_codes, distance_symbol, distance_bits, distances_);
  fixed_tables_ = true;
}

void deflate64_decoder::read_dynamic_tables() {
  fixed_tables_ = false;
  const unsigned literal_count = take_bits(5) + 257;
  const unsigned distance_count = take_bits(5) + 1;
  const unsigned code_length_count = take_bits(4) + 4;
  std::array<std::uint8_t, code_length_order.size()> code_length_lengths{};
  for (unsigned i = 0; i < code_length_count; ++i)
    code_length_lengths[code_length_order[i]] = static_cast<std::uint8_t>(take_bits(3));
  build(code_length_lengths.data(), code_length_lengths.size(), code_length_symbol,
        code_length_bits, code_lengths_);

  std::array<std::uint8_t, most_literal_codes + most_distance_codes> lengths{};
  const unsigned total = literal_count + distance_count;
  for (unsigned n = 0; n < total;) {
    if (reader_.count < code_length_bits) reader_ = filled(reader_);
    const table_entry entry = looked_up(code_lengths_.data(), code_length_bits, reader_.bits);
    check_code(entry, reader_);
    drop(reader_, entry.bits);
    if (entry.base < 16) {
      lengths[n++] = static_cast<std::uint8_t>(entry.base);
      continue;
    }
    std::uint8_t value = 0;
    unsigned repeat = 0;
    if (entry.base == 16) {
      if (n == 0) damaged("a code length repeats the one before the first");
      value = lengths[n - 1];
      repeat = 3 + take_bits(2);
    } else if (entry.base == 17) {
      repeat = 3 + take_bits(3);
    } else {
      repeat = 11 + take_bits(7);
    }
    if (repeat > total - n) damaged("its code lengths run past their count");
    std::fill_n(lengths.begin() + n, repeat, value);
    n += repeat;
  }
  if (lengths[256] == 0) damaged("a block has no code for its end");
  build(lengths.data(), literal_count, literal_symbol, literal_bits, literals_);
  build(lengths.data() + literal_count, distance_count, distance_symbol, distance_bits,
        distances_);
}

bit_reader deflate64_decoder::filled(bit_reader reader) {
  while (reader.count < 56) {
    if (reader.next == reader.end) {
      if (stored_->left() == 0) break;
      const std::span<const char> block = stored_->next();
      reader.next = reinterpret_cast<const std::uint8_t*>(block.data());
      reader.end = reader.next + block.size();
      continue;
    }
    reader.bits |= std::uint64_t{*reader.next++} << reader.count;
    reader.count += 8;
  }
  return reader;
}

std::uint32_t deflate64_decoder::take_bits(unsigned count) {
  if (reader_.count < count) reader_ = filled(reader_);
  if (reader_.count < count) cut_short();
  const auto value = static_cast<std::uint32_t>(reader_.bits & ((std::uint64_t{1} << count) - 1));
  drop(reader_, count);
  return value;
}

// The whole bytes still in the bit buffer when the last block ends are past
// the stream's end as well.
void deflate64_decoder::check_end() const {
  const std::uint64_t past_end = reader_.count / 8 +
                                 static_cast<std::uint64_t>(reader_.end - reader_.next) +
                                 stored_->left();
  if (past_end > 0)
    throw member_failure{"its Deflate64 stream ends " + std::to_string(past_end) +
                         " bytes before its compressed data does"};
}

}  // namespace kalvora
