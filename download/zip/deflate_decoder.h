// Raw Deflate, as ZIP stores it, decoded with ISA-L's streaming inflate a
// block at a time, in memory bounded whatever the stream claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct inflate_state;

namespace kalvora {

class deflate_decoder {
 public:
  // Holds ISA-L's state for one stream, about 90 KiB, made once and used
  // again for every stream. Throws std::bad_alloc.
  deflate_decoder();
  ~deflate_decoder();
  deflate_decoder(const deflate_decoder&) = delete;
  deflate_decoder& operator=(const deflate_decoder&) = delete;

  // Starts a new stream; what was left of the one before is forgotten.
  void restart();

  // Gives the decoder the next `size` bytes of the stream (fewer than 4 GiB)
  // at `data`, which must stay as they are until needs_input() is true.
  void give_input(const char* data, std::size_t size);

  // True when the decoder has taken in every byte it was given.
  bool needs_input() const;

  // Decodes into `out` and returns how many bytes it wrote there: at most
  // `room` (fewer than 4 GiB), fewer when the input given runs out or the
  // stream ends. Throws member_failure when the data is not valid Deflate.
  std::size_t decode(char* out, std::size_t room);

  // True once the stream's last block is decoded and all of its data handed
  // out by decode().
  bool finished() const;

  // Once finished(): how many of the bytes given lie past the stream's end.
  std::uint64_t bytes_past_end() const;

 private:
  std::unique_ptr<inflate_state> state_;
};

}  // namespace kalvora
