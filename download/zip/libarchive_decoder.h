// The bridge to libarchive, which decodes the methods that have no decoder
// of their own here (stored, bzip2, LZMA) and refuses the ones it doesn't
// know in its own words.
#pragma once

#include "download/zip/member_decoder.h"

#include <exception>
#include <memory>
#include <string>

struct archive;

namespace kalvora {

class libarchive_decoder : public member_decoder {
 public:
  libarchive_decoder();
  ~libarchive_decoder() override;
  libarchive_decoder(const libarchive_decoder&) = delete;
  libarchive_decoder& operator=(const libarchive_decoder&) = delete;

  // Opens a reader of libarchive's for the member. Throws member_failure in
  // libarchive's words, std::bad_alloc when it has no memory.
  void start(const directory_entry& entry, stored_blocks& stored) override;

  // Gives libarchive's own blocks as they stand, whatever `room`: a copy
  // into one of ours would be one more pass over every unpacked byte.
  std::span<const char> next_block(std::size_t room) override;

  // What libarchive's read callback serves: the written header, then the
  // member's stored bytes and nothing after them.
  struct member_feed {
    const directory_entry* entry = nullptr;
    stored_blocks* stored = nullptr;
    std::string header;
    bool header_served = false;
    bool data_served = false;
    bool trailer_served = false;
    // What the callback caught, for the caller to throw once libarchive has
    // returned: no exception may unwind through libarchive's C frames.
    std::exception_ptr failure = nullptr;
  };

 private:
  struct reader_deleter {
    void operator()(archive* reader) const;
  };
  member_feed feed_;
  std::unique_ptr<archive, reader_deleter> reader_;
};

}  // namespace kalvora
