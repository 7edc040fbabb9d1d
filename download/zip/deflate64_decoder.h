// Deflate64, as ZIP stores it (method 9): Deflate with a 64 KiB window, a
// length code that carries 16 extra bits and two more distance codes,
// decoded here a block at a time since no library at hand knows it.
#pragma once

#include "download/zip/huffman_table.h"
#include "download/zip/member_decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvora {

class deflate64_decoder : public member_decoder {
 public:
  // Holds the window and the code tables, about 400 KiB, made once and used
  // again for every member. Throws std::bad_alloc.
  deflate64_decoder();

  void start(const directory_entry& entry, stored_blocks& stored) override;

  // The member ends with its stream's last block; stored bytes past it are a
  // failure.
  std::span<const char> next_block(std::size_t room) override;

  // The stream's bits, least significant first, as the format packs them.
  struct bit_reader {
    const std::uint8_t* next;
    const std::uint8_t* end;
    std::uint64_t bits;
    unsigned count;
  };

 private:
  enum class step { header, stored, codes, done };

  // Decodes into the window from `out` on, at most `room` bytes; returns how
  // many it wrote.
  std::size_t decode(std::uint8_t* out, std::size_t room);
  std::uint8_t* decode_codes(std::uint8_t* out, std::uint8_t* out_end);
  std::uint8_t* copy_stored(std::uint8_t* out, std::uint8_t* out_end);
  void read_header();
  void read_dynamic_tables();
  void use_fixed_tables();
  // Takes bytes into the bit buffer until it holds at least 56 bits or the
  // member's stored bytes run out.
  bit_reader filled(bit_reader reader);
  std::uint32_t take_bits(unsigned count);
  void check_end() const;

  std::vector<std::uint8_t> window_;
  std::size_t window_used_ = 0;
  std::vector<huffman::table_entry> literals_;
  std::vector<huffman::table_entry> distances_;
  std::vector<huffman::table_entry> code_lengths_;
  bool fixed_tables_ = false;
  bit_reader reader_{};
  stored_blocks* stored_ = nullptr;
  step step_ = step::done;
  bool last_block_ = false;
  std::uint32_t stored_left_ = 0;
  // A match cut by the end of the room.
  std::uint32_t match_left_ = 0;
  std::uint32_t match_distance_ = 0;
  bool ended_ = false;
};

}  // namespace kalvora
