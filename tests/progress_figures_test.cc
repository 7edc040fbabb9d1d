#include "app/progress_figures.h"

#include <gtest/gtest.h>

#include <optional>

namespace kalvora {
namespace {

TEST(ProgressFigures, SizesAndShares) {
  static const struct {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    const char* expected;
  } cases[] = {
      {0, std::nullopt, "0 bytes"},
      {1, std::nullopt, "1 byte"},
      {999, std::nullopt, "999 bytes"},
      {1000, std::nullopt, "1.0 kB"},
      {12'345'678, std::nullopt, "12.3 MB"},
      {999'960, std::nullopt, "1.0 MB"},
      {12'345'678, 30'000'000, "41% \u00B7 12.3 MB of 30.0 MB"},
      {29'999'999, 30'000'000, "99% \u00B7 30.0 MB of 30.0 MB"},
      {30'000'000, 30'000'000, "100% \u00B7 30.0 MB of 30.0 MB"},
      {0, 0, "100% \u00B7 0 bytes of 0 bytes"},
      // A server may send more than it announced; the share stops at 100%.
      {50, 40, "100% \u00B7 40 bytes of 40 bytes"},
      {1'500'000'000'000, 3'000'000'000'000, "50% \u00B7 1.5 TB of 3.0 TB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_figures({c.received, c.total}).toStdString(), c.expected)
        << c.received << " of " << c.total.value_or(0);
  }
}

}  // namespace
}  // namespace kalvora
