// The bytes that each member of a ZIP archive takes up, so that members that
// share them, the stuff of archive bombs, are found.
#pragma once

#include <cstdint>
#include <map>

namespace kalvora {

class member_spans {
 public:
  // Takes the bytes [begin, end) for a member and returns true, or returns
  // false and takes nothing when one of them belongs to a member taken
  // before. An empty span shares nothing.
  bool take(std::uint64_t begin, std::uint64_t end);

 private:
  // Disjoint spans, by their first byte: begin to end.
  std::map<std::uint64_t, std::uint64_t> taken_;
};

}  // namespace kalvora
