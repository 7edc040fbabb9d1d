// Zstandard, as ZIP stores it (method 93), decoded with libzstd's streaming
// decoder a block at a time.
#pragma once

#include "download/zip/member_decoder.h"

#include <cstddef>
#include <memory>
#include <vector>

struct ZSTD_DCtx_s;

namespace kalvora {

class zstandard_decoder : public member_decoder {
 public:
  // Holds libzstd's decoder, made once and used again for every member.
  // Throws std::bad_alloc.
  zstandard_decoder();
  ~zstandard_decoder() override;
  zstandard_decoder(const zstandard_decoder&) = delete;
  zstandard_decoder& operator=(const zstandard_decoder&) = delete;

  // Throws member_failure when libzstd can't start over.
  void start(const directory_entry& entry, stored_blocks& stored) override;

  // A member may hold several frames, one after another, and must end with
  // one.
  std::span<const char> next_block(std::size_t room) override;

 private:
  // Decodes what the input given allows into `unpacked_`, at most `room`.
  std::size_t decode(std::size_t room);

  struct stream_deleter {
    void operator()(ZSTD_DCtx_s* stream) const;
  };
  std::unique_ptr<ZSTD_DCtx_s, stream_deleter> stream_;
  std::vector<char> unpacked_;
  stored_blocks* stored_ = nullptr;
  std::span<const char> input_;
  std::size_t input_used_ = 0;
  bool at_frame_end_ = false;
  // Every stored byte is taken in and the decoder holds nothing back.
  bool drained_ = false;
  bool ended_ = false;
};

}  // namespace kalvora
