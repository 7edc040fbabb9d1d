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

void zstandard_decoder::restart() {
  checked(ZSTD_DCtx_reset(stream_.get(), ZSTD_reset_session_only));
  input_ = nullptr;
  input_size_ = 0;
  input_used_ = 0;
  at_frame_end_ = false;
}

void zstandard_decoder::give_input(const char* data, std::size_t size) {
  input_ = data;
  input_size_ = size;
  input_used_ = 0;
}

bool zstandard_decoder::needs_input() const { return input_used_ == input_size_; }

std::size_t zstandard_decoder::decode(char* out, std::size_t room) {
  ZSTD_inBuffer input{input_, input_size_, input_used_};
  ZSTD_outBuffer output{out, room, 0};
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

bool zstandard_decoder::at_frame_end() const { return at_frame_end_; }

}  // namespace kalvora
