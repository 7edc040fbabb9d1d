// One compression method's decoder, as the member loop drives it: it takes
// in a member's stored bytes, gives out its unpacked bytes a block at a time
// and says when the member's data has ended.
#pragma once

#include "download/zip/central_directory.h"
#include "download/zip/checked_sink.h"
#include "download/zip/stored_blocks.h"

#include <cstddef>
#include <span>

namespace kalvora {

class member_decoder {
 public:
  virtual ~member_decoder() = default;

  // Starts on the data of `entry`, whose stored bytes `stored` serves; both
  // must outlive the member. What was left of the member before is
  // forgotten. Throws member_failure when the method's library can't start.
  virtual void start(const directory_entry& entry, stored_blocks& stored) = 0;

  // Returns the next unpacked bytes, which stay as they are until the next
  // call: at most `room` of them, or a block of the library's own as large
  // as it comes. Takes stored blocks as it needs them. An empty block says
  // that the member's data has ended and that its end was checked. Throws
  // member_failure when the data is damaged or ends before or after its
  // stream does; what `stored` throws passes through unchanged.
  virtual std::span<const char> next_block(std::size_t room) = 0;
};

// Unpacks the member of `entry` with `decoder`, from the stored bytes that
// `stored` serves, into `out`, and checks the whole once the data has ended.
// Throws member_failure; what `stored` or the sink throw passes through
// unchanged.
void decode_member(member_decoder& decoder, const directory_entry& entry, stored_blocks& stored,
                   checked_sink& out);

}  // namespace kalvora
