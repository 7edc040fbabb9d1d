// A top-to-bottom layout in which every widget has its own band.
#pragma once

#include <QLayout>

#include <memory>
#include <vector>

namespace kalvora {

// Stacks widgets from the top in the order they were added. Each gets a band
// as wide as the window and as high as the widget plus the padding asked for
// above and below it (neighbours' padding adds up); the widget sits centred
// in its band at its natural size. Space left over stays empty at the bottom,
// and the layout never makes the window grow or shrink.
class stacking_layout : public QLayout {
 public:
  explicit stacking_layout(QWidget* parent);
  ~stacking_layout() override;

  // Adds `widget` below the widgets already stacked; the layout's parent
  // widget becomes its parent and owner.
  void add_widget(QWidget* widget, int padding_above, int padding_below);

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rectangle) override;

 private:
  struct band {
    std::unique_ptr<QLayoutItem> item;
    int padding_above = 0;
    int padding_below = 0;
  };
  std::vector<band> bands_;
};

}  // namespace kalvora
