// The body of one link on its way into its file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "download/fetch/promised_kind.h"
#include "download/fetch/transfer_progress.h"
#include "platform/network/sha256_digest.h"
#include "platform/placing/file_update.h"

namespace kalvora {

// libcurl is asked to hand the body over in chunks of up to this size, and
// the file is written in blocks of up to the same size: a large chunk as it
// comes, small ones (TLS delivers 16 KiB at a time) gathered first. A fast
// link then costs a few system calls per block instead of per 8 KiB, while
// memory stays bounded by libcurl's buffer and the gathered block.
inline constexpr std::size_t body_block_size = 256 * 1024;

// Gathers small chunks into blocks for the file, feeds the pinned digest and
// the check of the file's kind, tells the observer how far the body has
// come, and keeps the time since the last byte, so a server that has gone
// quiet is given up.
class body_sink {
 public:
  // `url` and `file_path` name the link and its file in messages;
  // `announced_length` returns the body's length if the server announced
  // one. `url`, `file_path` and `observer` must outlive the sink.
  body_sink(const std::string& url, const std::string& file_path,
            const progress_observer& observer, std::chrono::milliseconds stall_limit,
            std::function<std::optional<std::uint64_t>()> announced_length);

  // Feeds every chunk from now on to a SHA-256 as well.
  void compute_digest() { digest_ = std::make_unique<platform::sha256_digest>(); }
  // Returns the digest fed so far, or null when none is computed.
  platform::sha256_digest* digest() { return digest_.get(); }

  // Keeps from every chunk from now on what tells whether the body is of
  // `kind`.
  void watch_kind(promised_kind kind) { kind_ = std::make_unique<kind_watch>(kind); }
  // Returns the watch, or null when the kind is not checked.
  const kind_watch* kind() const { return kind_.get(); }

  // Whether the file the body goes into has been handed over yet.
  bool has_file() const { return file_ != nullptr; }
  void set_file(std::unique_ptr<platform::file_update> file) { file_ = std::move(file); }
  // The file handed over; only once has_file().
  platform::file_update& file() { return *file_; }

  // Takes the next chunk of the body, in order. Throws std::runtime_error
  // when the file can't be written, error_downloading_file when the observer
  // abandons the transfer.
  void take(std::string_view chunk);

  // Called while nothing arrives too: writes gathered bytes that have waited
  // long enough, gives up a server that has been quiet for the stall limit
  // (error_downloading_file), and lets the observer end the transfer.
  void wait_tick();

  // The latest time at which wait_tick() must be called again: when the
  // gathered bytes have waited long enough, or else when the stall limit
  // runs out.
  std::chrono::steady_clock::time_point next_tick() const;

  // Restarts the stall clock: a header line counts as a sign of life.
  void note_arrival() { last_arrival_ = clock::now(); }

  // Writes what is gathered but not yet in the file.
  void write_gathered();

  // The body bytes in the file so far.
  std::uint64_t received() const { return received_; }

 private:
  using clock = std::chrono::steady_clock;

  void write_block(std::string_view block);
  void tell_observer() const;

  const std::string& url_;
  const std::string& file_path_;
  const progress_observer& observer_;
  std::chrono::milliseconds stall_limit_;
  std::function<std::optional<std::uint64_t>()> announced_length_;
  std::unique_ptr<platform::sha256_digest> digest_;
  std::unique_ptr<kind_watch> kind_;
  std::unique_ptr<platform::file_update> file_;
  std::uint64_t received_ = 0;
  // Taken from libcurl but not yet written, since `gathered_since_`.
  std::string gathered_;
  clock::time_point gathered_since_;
  clock::time_point last_arrival_ = clock::now();
};

}  // namespace kalvora
