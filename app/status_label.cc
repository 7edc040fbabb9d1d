#include "app/status_label.h"

#include <QFontMetrics>

#include <algorithm>

namespace kalvora {

namespace {

constexpr QChar ellipsis(u'\u2026');

// Where a cut at `index` would part a surrogate pair, the index just before
// the pair.
qsizetype cut_point(const QString& text, qsizetype index) {
  if (index > 0 && index < text.size() && text.at(index).isLowSurrogate()) return index - 1;
  return index;
}

// The width that a label gives `text`, measured as QLabel measures its
// natural size: tabs expanded, one line.
int shown_width(const QFontMetrics& metrics, const QString& text) {
  return metrics
      .boundingRect(QRect(0, 0, 0, 0), Qt::AlignLeft | Qt::TextExpandTabs | Qt::TextSingleLine,
                    text)
      .width();
}

}  // namespace

QString fitted_name(const QString& name, const QFontMetrics& metrics, int width) {
  width = std::max(width, 0);
  // Every glyph but those of marks that sit on another takes a pixel at the
  // least, so what the cut drops could never have been shown.
  const qsizetype kept = width;
  QString cut = name;
  if (name.size() > 2 * kept + 1) {
    const qsizetype head = cut_point(name, kept);
    const qsizetype tail = cut_point(name, name.size() - kept);
    cut = name.left(head) + ellipsis + name.mid(tail);
  }
  return metrics.elidedText(cut, Qt::ElideMiddle, width);
}

status_label::status_label(QWidget* window) : QLabel(window), window_(window) {
  // File names come from links: never let one be taken for markup.
  setTextFormat(Qt::PlainText);
  window_->installEventFilter(this);
}

status_label::~status_label() { window_->removeEventFilter(this); }

void status_label::show_name(const QString& prefix, const QString& name) {
  prefix_ = prefix;
  name_ = name;
  fit();
}

bool status_label::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) fit();
  return false;
}

void status_label::fit() {
  const QFontMetrics metrics = fontMetrics();
  const int line = window_->width() - 2 * margin;
  // The prefix and the name are measured apart, and the pair may take a
  // pixel or two more together (kerning, a glyph's overhang): the name
  // gives them back.
  int room = line - metrics.horizontalAdvance(prefix_);
  QString text = prefix_ + fitted_name(name_, metrics, room);
  while (room > 0 && shown_width(metrics, text) > line) {
    room -= 1;
    text = prefix_ + fitted_name(name_, metrics, room);
  }
  setText(text);
}

}  // namespace kalvora
