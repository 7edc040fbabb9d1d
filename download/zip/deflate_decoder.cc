#include "download/zip/deflate_decoder.h"

#include "download/zip/member_failure.h"

#include <isa-l/igzip_lib.h>

#include <cassert>
#include <cstdint>
#include <limits>
#include <string>

namespace kalvora {
namespace {

std::string reason_for(int status) {
  switch (status) {
    case ISAL_INVALID_BLOCK:
      return "its Deflate data is damaged: a block header is not valid";
    case ISAL_INVALID_SYMBOL:
      return "its Deflate data is damaged: it holds a code that stands for nothing";
    case ISAL_INVALID_LOOKBACK:
      return "its Deflate data is damaged: it repeats bytes from before its start";
    default:
      return "its Deflate data can't be decoded (ISA-L's answer " + std::to_string(status) + ")";
  }
}

}  // namespace

deflate_decoder::deflate_decoder() : state_(std::make_unique<inflate_state>()) {}

deflate_decoder::~deflate_decoder() = default;

void deflate_decoder::start(const directory_entry& entry, stored_blocks& stored) {
  isal_inflate_init(state_.get());
  // Raw Deflate: ZIP keeps the CRC-32 in its headers, not after the data.
  state_->crc_flag = ISAL_DEFLATE;
  state_->hist_bits = 0;
  stored_ = &stored;
  // Some packers store an empty file as Deflate without a single byte, not
  // even the two of an empty stream; it holds no data.
  ended_ = entry.compressed_size == 0;
}

std::span<const char> deflate_decoder::next_block(std::size_t room) {
  while (!ended_) {
    if (finished()) {
      check_end();
      ended_ = true;
      break;
    }
    if (needs_input() && stored_->left() > 0) {
      const std::span<const char> block = stored_->next();
      state_->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(block.data()));
      state_->avail_in = static_cast<std::uint32_t>(block.size());
    }
    const std::size_t written = decode(room);
    if (written > 0) return {unpacked_.data(), written};
    // The decoder may have taken in every byte and still hold data for the
    // next call; only a call that has room and gives nothing tells that the
    // stream can't go on.
    if (finished()) continue;
    if (!needs_input()) throw member_failure{"its Deflate data can't be decoded"};
    if (stored_->left() == 0)
      throw member_failure{"its compressed data ends before its Deflate stream does"};
  }
  return {};
}

std::size_t deflate_decoder::decode(std::size_t room) {
  // ISA-L counts the room in 32 bits.
  assert(room <= std::numeric_limits<std::uint32_t>::max());
  if (unpacked_.size() < room) unpacked_.resize(room);
  state_->next_out = reinterpret_cast<std::uint8_t*>(unpacked_.data());
  state_->avail_out = static_cast<std::uint32_t>(room);
  const int status = isal_inflate(state_.get());
  // The end of the input or of the room is no failure: the caller sees which
  // one and gives more.
  if (status != ISAL_DECOMP_OK && status != ISAL_END_INPUT && status != ISAL_OUT_OVERFLOW)
    throw member_failure{reason_for(status)};
  return room - state_->avail_out;
}

bool deflate_decoder::needs_input() const { return state_->avail_in == 0; }

bool deflate_decoder::finished() const { return state_->block_state == ISAL_BLOCK_FINISH; }

// ISA-L reads ahead up to eight bytes into a bit buffer; the whole bytes
// still there when the last block ends are past the end as well.
void deflate_decoder::check_end() const {
  const std::uint64_t past_end =
      std::uint64_t{state_->avail_in} +
      static_cast<std::uint64_t>(state_->read_in_length > 0 ? state_->read_in_length / 8 : 0) +
      stored_->left();
  if (past_end > 0)
    throw member_failure{"its Deflate stream ends " + std::to_string(past_end) +
                         " bytes before its compressed data does"};
}

}  // namespace kalvora
