/*
 * Keeps the taken spans disjoint, so comparing a new span with its two neighbours is enough to
 * find an overlap.
 */
#include "download/zip/member_spans.h"

#include <iterator>

namespace kalvora {

bool member_spans::take(std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return true;
  const auto after = taken_.lower_bound(begin);
  if (after != taken_.end() && after->first < end) return false;
  // With [10, 20) taken, [15, 30) is refused here while [20, 30) passes, since ends are exclusive.
  if (after != taken_.begin() && std::prev(after)->second > begin) return false;
  taken_.emplace_hint(after, begin, end);
  return true;
}

}  // namespace kalvora
