#include "app/progress_figures.h"

#include <gtest/gtest.h>

#include <optional>

namespace kalvora {
namespace {

// The sizes are Qt's, as the user's locale writes them: the C locale's
// point and the German comma, each with its own word for bytes.
TEST(ProgressFigures, SizesAndSharesAsTheLocaleWritesThem) {
  static const struct {
    QLocale::Language language;
    QLocale::Territory territory;
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    const char* expected;
  } cases[] = {
      {QLocale::C, QLocale::AnyTerritory, 0, std::nullopt, "0 bytes"},
      {QLocale::C, QLocale::AnyTerritory, 1, std::nullopt, "1 byte"},
      {QLocale::English, QLocale::UnitedStates, 1, std::nullopt, "1 byte"},
      {QLocale::C, QLocale::AnyTerritory, 999, std::nullopt, "999 bytes"},
      {QLocale::C, QLocale::AnyTerritory, 1000, std::nullopt, "1.0 kB"},
      {QLocale::C, QLocale::AnyTerritory, 12'345'678, std::nullopt, "12.3 MB"},
      // Qt picks the unit before it rounds.
      {QLocale::C, QLocale::AnyTerritory, 999'960, std::nullopt, "1000.0 kB"},
      {QLocale::C, QLocale::AnyTerritory, 12'345'678, 30'000'000,
       "41% \u00B7 12.3 MB of 30.0 MB"},
      {QLocale::C, QLocale::AnyTerritory, 29'999'999, 30'000'000,
       "99% \u00B7 30.0 MB of 30.0 MB"},
      {QLocale::C, QLocale::AnyTerritory, 30'000'000, 30'000'000,
       "100% \u00B7 30.0 MB of 30.0 MB"},
      {QLocale::C, QLocale::AnyTerritory, 0, 0, "100% \u00B7 0 bytes of 0 bytes"},
      // A server may send more than it announced; the share stops at 100%.
      {QLocale::C, QLocale::AnyTerritory, 50, 40, "100% \u00B7 40 bytes of 40 bytes"},
      {QLocale::C, QLocale::AnyTerritory, 1'500'000'000'000, 3'000'000'000'000,
       "50% \u00B7 1.5 TB of 3.0 TB"},
      {QLocale::German, QLocale::Germany, 999, std::nullopt, "999 Bytes"},
      {QLocale::German, QLocale::Germany, 12'345'678, std::nullopt, "12,3 MB"},
      {QLocale::German, QLocale::Germany, 12'345'678, 30'000'000,
       "41% \u00B7 12,3 MB of 30,0 MB"},
  };
  for (const auto& c : cases) {
    const QLocale locale(c.language, c.territory);
    EXPECT_EQ(progress_figures({c.received, c.total}, locale).toStdString(), c.expected)
        << locale.name().toStdString() << ": " << c.received << " of " << c.total.value_or(0);
  }
}

}  // namespace
}  // namespace kalvora
