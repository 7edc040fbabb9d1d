#include "app/status_label.h"

#include <QFontMetrics>
#include <QString>
#include <gtest/gtest.h>

namespace kalvora {
namespace {

// A long name is cut before it is measured; a character beyond the Basic
// Multilingual Plane, two UTF-16 units, is never cut in two, whichever unit
// the cut falls on: the line is still valid text, with the name's end. Tag
// characters are such characters that take no width, so the cut stays in
// sight where any is parted.
TEST(fitted_name, ACutNeverPartsACharacterOfTwoUnits) {
  const QString tag = QString::fromUtf8("\xF3\xA0\x81\xA1");
  QString letters;
  for (int count = 0; count < 2000; ++count) letters += tag;
  const QFontMetrics metrics{QFont()};
  for (const QString& lead : {QString(), QStringLiteral("a")}) {
    for (int width : {101, 200}) {
      const QString name = lead + letters + QStringLiteral(".exe");
      const QString fitted = fitted_name(name, metrics, width);
      SCOPED_TRACE(fitted.toStdString());
      EXPECT_TRUE(fitted.isValidUtf16());
      EXPECT_TRUE(fitted.endsWith(QStringLiteral(".exe")));
      EXPECT_LT(fitted.size(), name.size());
    }
  }
}

}  // namespace
}  // namespace kalvora
