#include "download/zip/member_spans.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kalvora {
namespace {

struct spans_case {
  const char* what;
  // Spans [begin, end) in directory order, and whether each may be taken.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  std::vector<bool> taken;
};

const spans_case cases[] = {
    {"members one after another", {{0, 10}, {10, 20}, {20, 30}}, {true, true, true}},
    {"listed out of their order in the file", {{20, 30}, {0, 10}, {10, 20}}, {true, true, true}},
    {"one local header listed twice", {{0, 10}, {0, 10}}, {true, false}},
    {"a header inside an earlier member's data", {{0, 100}, {40, 60}}, {true, false}},
    {"a member whose data covers a later one's", {{40, 60}, {0, 100}}, {true, false}},
    {"sharing the last byte of the one before", {{0, 10}, {9, 20}}, {true, false}},
    {"sharing the first byte of the one after", {{10, 20}, {0, 11}}, {true, false}},
    {"a refused member takes nothing", {{0, 10}, {5, 30}, {20, 30}}, {true, false, true}},
    {"between two taken spans", {{0, 10}, {20, 30}, {10, 20}}, {true, true, true}},
    {"an empty span shares nothing", {{0, 10}, {5, 5}}, {true, true}},
    {"at the end of 64-bit offsets", {{~std::uint64_t{0} - 1, ~std::uint64_t{0}}, {0, ~std::uint64_t{0}}}, {true, false}},
};

TEST(MemberSpans, MembersThatShareBytesWithAnEarlierOneAreRefused) {
  for (const spans_case& c : cases) {
    member_spans spans;
    std::vector<bool> taken;
    for (const auto& [begin, end] : c.spans) taken.push_back(spans.take(begin, end));
    EXPECT_EQ(taken, c.taken) << c.what;
  }
}

}  // namespace
}  // namespace kalvora
