#include "download/zip/zstandard_decoder.h"

#include "download/zip/member_failure.h"

#include <zstd.h>

#include <new>
#include <string>

namespace kalvora {
namespace {

std::size_t checked(std::size_t result) {
  if (ZSTD_isError(result))
    throw member_failure{std::string("its Zstandard data can't be decoded: ") +
                         ZSTD_getErrorName(result)};
  return result;
}

}  // namespace

void zstandard_decoder::stream_deleter::operator()(ZSTD_DCtx_s* stream) const {
  // Freeing gives an error only for a stream that was never libzstd's.
  ZSTD_freeDStream(stream);
}

zstandard_decoder::zstandard_decoder() : stream_(ZSTD_createDStream()) {
  if (!stream_) throw std::bad_alloc();
}

zstandard_decoder::~zstandard_decoder() = default;

void zstandard_decoder::start(const directory_entry& entry, stored_blocks& stored) {
  checked(ZSTD_DCtx_reset(stream_.get(), ZSTD_reset_session_only));
  stored_ = &stored;
  input_ = {};
  input_used_ = 0;
  at_frame_end_ = false;
  drained_ = false;
  // As with Deflate, an empty file stored without a single byte.
  ended_ = entry.compressed_size == 0;
}

std::span<const char> zstandard_decoder::next_block(std::size_t room) {
  while (!ended_) {
    if (drained_) {
      if (!at_frame_end_)
        throw member_failure{"its compressed data ends before its Zstandard frame does"};
      ended_ = true;
      break;
    }
    if (input_used_ == input_.size() && stored_->left() > 0) {
      input_ = stored_->next();
      input_used_ = 0;
    }
    const std::size_t written = decode(room);
    // A block that is not full leaves nothing held back in the decoder; a
    // full one may, even once every byte is taken in.
    drained_ = written < room && input_used_ == input_.size() && stored_->left() == 0;
    if (written > 0) return {unpacked_.data(), written};
  }
  return {};
}

std::size_t zstandard_decoder::decode(std::size_t room) {
  if (unpacked_.size() < room) unpacked_.resize(room);
  ZSTD_inBuffer input{input_.data(), input_.size(), input_used_};
  ZSTD_outBuffer output{unpacked_.data(), room, 0};
  const std::size_t hint = checked(ZSTD_decompressStream(stream_.get(), &output, &input));
  // 0 once a frame is decoded and flushed whole. A call after that which
  // takes and gives nothing answers with the size of the next frame's
  // header, and still stands at the end of one: libarchive 3.6 took that
  // answer, after a frame that filled its buffer exactly, for a frame that
  // went on.
  const bool idle = output.pos == 0 && input.pos == input_used_;
  at_frame_end_ = hint == 0 || (idle && at_frame_end_);
  input_used_ = input.pos;
  return output.pos;
}

}  // namespace kalvora
