/*
 * Holds a member's data to the size and CRC-32 of its directory entry while passing it on. A
 * caller asks for the room, hands over the block decoded into it, and repeats this until the data
 * ends, then finishes.
 */
#include "download/zip/checked_sink.h"

#include "download/zip/crc32.h"
#include "download/zip/member_failure.h"

#include <charconv>
#include <string>

namespace kalvora {
namespace {

std::string hexadecimal(std::uint32_t value) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return "0x" + std::string(digits, end);
}

}  // namespace

std::size_t checked_sink::room(std::size_t most) const {
  const std::uint64_t left = entry_.uncompressed_size - unpacked_;
  // With 100 bytes declared, 90 unpacked and `most` 64, this gives 11; with 64 or more left it
  // gives 64.
  return left < most ? static_cast<std::size_t>(left) + 1 : most;
}

void checked_sink::take(const char* data, std::size_t size) {
  // Compared with what is left, which never wraps because `unpacked_` stays within the declared
  // size.
  if (size > entry_.uncompressed_size - unpacked_)
    throw member_failure{"it unpacks to more than the " +
                         std::to_string(entry_.uncompressed_size) +
                         " bytes that the directory declares"};
  crc_ = crc32_after(crc_, data, size);
  unpacked_ += size;
  if (unpacked_ == entry_.uncompressed_size) check_crc();
  if (size > 0) sink_(data, size);
}

void checked_sink::finish() const {
  if (unpacked_ != entry_.uncompressed_size)
    throw member_failure{"it unpacks to " + std::to_string(unpacked_) + " of the " +
                         std::to_string(entry_.uncompressed_size) +
                         " bytes that the directory declares"};
  // Needed for a member of no bytes, which may end without a block ever being taken.
  check_crc();
}

// Worded as libarchive worded it when it checked the CRC-32 itself; it still
// words the other failures of the methods it decodes.
void checked_sink::check_crc() const {
  if (crc_ != entry_.crc32)
    throw member_failure{"ZIP bad CRC: " + hexadecimal(crc_) + " should be " +
                         hexadecimal(entry_.crc32)};
}

}  // namespace kalvora
