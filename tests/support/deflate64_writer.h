// Deflate64 streams written by hand, block by block, for what no packer at
// hand writes on demand: a given order of stored, fixed-code and
// dynamic-code blocks, and codes that no valid stream holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kalvora::testing {

// Writes a Deflate64 stream bit by bit and keeps beside it the data the
// stream stands for, made the plain way.
class deflate64_writer {
 public:
  // Literal bytes, then a match of `length` bytes from `distance` back
  // (none where `length` is 0).
  struct piece {
    std::string literals;
    std::size_t length = 0;
    std::size_t distance = 0;
  };

  // A block of the fixed code: its header here, then literal(), match()
  // and end_block().
  void fixed_block(bool last);
  void literal(char byte);
  // Lengths of 3 to 10 take a code of their own; longer ones the code of 3
  // with 16 extra bits, which Deflate lacks.
  void match(std::size_t length, std::size_t distance);
  void end_block();

  // A whole block with a code of its own, made for `pieces`: every symbol
  // they use gets a code of one of two lengths, as short as their number
  // allows, unlike the fixed code's, so that a decoder that reads the next
  // block with this block's code, or this one with the fixed code, goes
  // wrong. Lengths take
  // Deflate64's own codes, 265 to 285 included.
  void dynamic_block(bool last, const std::vector<piece>& pieces);

  void stored_block(const std::string& bytes, bool last);

  void put_fixed_length_symbol(unsigned symbol);
  // Least significant bit first, as the format packs numbers.
  void put(std::uint32_t value, unsigned count);
  // Most significant bit first, as the format packs Huffman codes.
  void put_code(std::uint32_t code, unsigned length);
  void align();

  std::string bytes;
  std::string data;

 private:
  void copy_match(std::size_t length, std::size_t distance);

  unsigned used_ = 0;
};

}  // namespace kalvora::testing
