// What a member unpacks to, counted and checksummed on its way to the
// caller's sink.
#pragma once

#include "download/zip/central_directory.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kalvora {

// Receives each block of unpacked data; it may throw to stop the unpacking,
// and the exception leaves the unpacking as it was thrown.
using data_sink = std::function<void(const char* data, std::size_t size)>;

// The block that completes the declared size is checked before the sink has
// it, so a member that fails its CRC-32 never reaches the sink whole.
class checked_sink {
 public:
  // `entry` and `sink` must outlive it.
  checked_sink(const directory_entry& entry, const data_sink& sink) : entry_(entry), sink_(sink) {}

  // Returns the room for the next block, up to `most`: one byte more than
  // the declared size leaves, so that data running on is seen at once,
  // never decoded further.
  std::size_t room(std::size_t most) const;

  // Counts and checksums `size` bytes at `data` and hands them to the sink.
  // Throws member_failure when they run past the declared size, or complete
  // it with the wrong CRC-32.
  void take(const char* data, std::size_t size);

  // Once the data has ended: throws member_failure when it fell short of
  // the declared size or its CRC-32 is wrong.
  void finish() const;

 private:
  void check_crc() const;

  const directory_entry& entry_;
  const data_sink& sink_;
  std::uint64_t unpacked_ = 0;
  std::uint32_t crc_ = 0;
};

}  // namespace kalvora
