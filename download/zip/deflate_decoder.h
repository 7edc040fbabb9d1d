// Raw Deflate, as ZIP stores it (method 8), decoded with ISA-L's streaming
// inflate a block at a time, in memory bounded whatever the stream claims.
#pragma once

#include "download/zip/member_decoder.h"

#include <cstddef>
#include <memory>
#include <vector>

struct inflate_state;

namespace kalvora {

class deflate_decoder : public member_decoder {
 public:
  // Holds ISA-L's state for one stream, about 90 KiB, made once and used
  // again for every member. Throws std::bad_alloc.
  deflate_decoder();
  ~deflate_decoder() override;
  deflate_decoder(const deflate_decoder&) = delete;
  deflate_decoder& operator=(const deflate_decoder&) = delete;

  void start(const directory_entry& entry, stored_blocks& stored) override;

  // `room` must be below 4 GiB. The member ends with its stream's last
  // block; stored bytes past it are a failure.
  std::span<const char> next_block(std::size_t room) override;

 private:
  // Decodes what the input given allows into `unpacked_`, at most `room`.
  std::size_t decode(std::size_t room);
  bool needs_input() const;
  bool finished() const;
  void check_end() const;

  std::unique_ptr<inflate_state> state_;
  std::vector<char> unpacked_;
  stored_blocks* stored_ = nullptr;
  bool ended_ = false;
};

}  // namespace kalvora
