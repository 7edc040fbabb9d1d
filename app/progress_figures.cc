#include "app/progress_figures.h"

#include <algorithm>
#include <array>

namespace kalvora {

QString size_text(std::uint64_t bytes) {
  if (bytes < 1000) return QStringLiteral("%1 %2").arg(bytes).arg(bytes == 1 ? "byte" : "bytes");
  static constexpr std::array<const char*, 5> units = {"kB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // 999.96 kB would round to "1000.0 kB"; the next unit reads better.
  while (value >= 999.95 && unit + 1 < units.size()) {
    value /= 1000.0;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString progress_figures(const transfer_progress& progress) {
  if (!progress.total) return size_text(progress.received);
  const std::uint64_t total = *progress.total;
  const std::uint64_t received = std::min(progress.received, total);
  // Floored, so 100% appears only once every byte is in.
  const int percent =
      total == 0 ? 100 : static_cast<int>(static_cast<long double>(received) * 100 / total);
  return QStringLiteral("%1% \u00B7 %2 of %3")
      .arg(percent)
      .arg(size_text(received), size_text(total));
}

}  // namespace kalvora
