#include "download/zip/deflate_decoder.h"

#include "download/zip/member_failure.h"

#include <isa-l/igzip_lib.h>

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

deflate_decoder::deflate_decoder() : state_(std::make_unique<inflate_state>()) { restart(); }

deflate_decoder::~deflate_decoder() = default;

void deflate_decoder::restart() {
  isal_inflate_init(state_.get());
  // Raw Deflate: ZIP keeps the CRC-32 in its headers, not after the data.
  state_->crc_flag = ISAL_DEFLATE;
  state_->hist_bits = 0;
}

void deflate_decoder::give_input(const char* data, std::size_t size) {
  state_->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data));
  state_->avail_in = static_cast<std::uint32_t>(size);
}

bool deflate_decoder::needs_input() const { return state_->avail_in == 0; }

std::size_t deflate_decoder::decode(char* out, std::size_t room) {
  state_->next_out = reinterpret_cast<std::uint8_t*>(out);
  state_->avail_out = static_cast<std::uint32_t>(room);
  const int status = isal_inflate(state_.get());
  // The end of the input or of the room is no failure: the caller sees which
  // one and gives more.
  if (status != ISAL_DECOMP_OK && status != ISAL_END_INPUT && status != ISAL_OUT_OVERFLOW)
    throw member_failure{reason_for(status)};
  return room - state_->avail_out;
}

bool deflate_decoder::finished() const { return state_->block_state == ISAL_BLOCK_FINISH; }

// ISA-L reads ahead up to eight bytes into a bit buffer; the whole bytes
// still there when the last block ends are past the end as well.
std::uint64_t deflate_decoder::bytes_past_end() const {
  return std::uint64_t{state_->avail_in} +
         static_cast<std::uint64_t>(state_->read_in_length > 0 ? state_->read_in_length / 8 : 0);
}

}  // namespace kalvora
