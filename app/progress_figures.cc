#include "app/progress_figures.h"

#include <algorithm>
#include <limits>

namespace kalvora {
namespace {

QString size_text(std::uint64_t bytes, const QLocale& locale) {
  // Qt counts in qint64; no transfer comes near 8 EiB.
  const auto counted =
      static_cast<qint64>(std::min<std::uint64_t>(bytes, std::numeric_limits<qint64>::max()));
  QString text = locale.formattedDataSize(counted, 1, QLocale::DataSizeSIFormat);
  // The locale data holds only the plural of the word for bytes; English
  // readers stumble over "1 bytes".
  if (counted == 1 && text.endsWith(QLatin1String(" bytes"))) text.chop(1);
  return text;
}

}  // namespace

QString progress_figures(const transfer_progress& progress, const QLocale& locale) {
  if (!progress.total) return size_text(progress.received, locale);
  const std::uint64_t total = *progress.total;
  const std::uint64_t received = std::min(progress.received, total);
  // Floored, so 100% appears only once every byte is in.
  const int percent =
      total == 0 ? 100 : static_cast<int>(static_cast<long double>(received) * 100 / total);
  return QStringLiteral("%1% \u00B7 %2 of %3")
      .arg(percent)
      .arg(size_text(received, locale), size_text(total, locale));
}

}  // namespace kalvora
