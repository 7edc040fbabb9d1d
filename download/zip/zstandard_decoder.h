// Zstandard, as ZIP stores it (method 93), decoded with libzstd's streaming
// decoder a block at a time.
#pragma once

#include <cstddef>
#include <memory>

struct ZSTD_DCtx_s;

namespace kalvora {

class zstandard_decoder {
 public:
  // Holds libzstd's decoder, made once and used again for every member.
  // Throws std::bad_alloc.
  zstandard_decoder();
  ~zstandard_decoder();
  zstandard_decoder(const zstandard_decoder&) = delete;
  zstandard_decoder& operator=(const zstandard_decoder&) = delete;

  // Starts a new member; what was left of the one before is forgotten.
  // Throws member_failure when libzstd can't start over.
  void restart();

  // Gives the decoder the next `size` bytes of the member's data at `data`,
  // which must stay as they are until needs_input() is true.
  void give_input(const char* data, std::size_t size);

  // True when the decoder has taken in every byte it was given.
  bool needs_input() const;

  // Decodes into `out` and returns how many bytes it wrote there: at most
  // `room`, fewer only when the input given is used up or a frame ends.
  // Throws member_failure when the data is not valid Zstandard.
  std::size_t decode(char* out, std::size_t room);

  // True when the last decode() ended a frame and handed out all of its
  // data; a member may hold several frames, one after another.
  bool at_frame_end() const;

 private:
  struct stream_deleter {
    void operator()(ZSTD_DCtx_s* stream) const;
  };
  std::unique_ptr<ZSTD_DCtx_s, stream_deleter> stream_;
  const char* input_ = nullptr;
  std::size_t input_size_ = 0;
  std::size_t input_used_ = 0;
  bool at_frame_end_ = false;
};

}  // namespace kalvora
