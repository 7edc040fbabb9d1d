#include "app/stacking_layout.h"

#include <QWidget>

namespace kalvora {

stacking_layout::stacking_layout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
  // The window keeps the size it was given; contents never resize it.
  setSizeConstraint(QLayout::SetNoConstraint);
}

stacking_layout::~stacking_layout() = default;

void stacking_layout::add_widget(QWidget* widget, int padding_above,
                                 int padding_below) {
  addChildWidget(widget);
  bands_.push_back({std::make_unique<QWidgetItem>(widget), padding_above, padding_below});
  invalidate();
  // Qt would only show a widget added to a visible window from the event
  // loop; a screen is complete when its builder returns.
  if (parentWidget() && parentWidget()->isVisible()) {
    widget->show();
    activate();
  }
}

void stacking_layout::addItem(QLayoutItem* item) {
  bands_.push_back({std::unique_ptr<QLayoutItem>(item), 0, 0});
  invalidate();
}

int stacking_layout::count() const { return static_cast<int>(bands_.size()); }

QLayoutItem* stacking_layout::itemAt(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return bands_[static_cast<std::size_t>(index)].item.get();
}

// Qt calls this when a widget in the layout is destroyed or re-parented; its
// band goes with it, so the widgets below move up.
QLayoutItem* stacking_layout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  auto position = bands_.begin() + index;
  QLayoutItem* item = position->item.release();
  bands_.erase(position);
  invalidate();
  return item;
}

QSize stacking_layout::sizeHint() const {
  int width = 0;
  int height = 0;
  for (const band& each : bands_) {
    const QSize natural = each.item->sizeHint();
    width = std::max(width, natural.width());
    height += each.padding_above + natural.height() + each.padding_below;
  }
  return {width, height};
}

QSize stacking_layout::minimumSize() const { return {0, 0}; }

void stacking_layout::setGeometry(const QRect& rectangle) {
  QLayout::setGeometry(rectangle);
  int top = rectangle.top();
  for (const band& each : bands_) {
    if (each.item->isEmpty()) continue;
    const QSize natural = each.item->sizeHint();
    top += each.padding_above;
    const int left = rectangle.left() + (rectangle.width() - natural.width()) / 2;
    each.item->setGeometry(QRect(QPoint(left, top), natural));
    top += natural.height() + each.padding_below;
  }
}

}  // namespace kalvora
