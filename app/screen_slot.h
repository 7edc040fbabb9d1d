// A program-wide reference to a widget of the screen on show.
#pragma once

#include <QPointer>
#include <QWidget>

namespace kalvora {

// Takes `widget` off the screen for good: it is disabled and hidden, leaves
// its layout and counts as no longer existing at once; if it had the
// keyboard focus, its window takes it. Its memory is released once control
// is back in the event loop, because it may be the button whose click is
// being handled.
void destroy_widget(QWidget* widget);

// Refers to the widget that fills one role on screen. The reference survives
// the widget: asking whether it still exists is safe at any time and answers
// no for good once the widget has been destroyed.
template <typename Widget>
class screen_slot {
 public:
  void fill(Widget* widget) {
    widget_ = widget;
    filled_ = true;
  }
  bool filled() const { return filled_; }
  bool exists() const {
    return widget_ != nullptr && !widget_->property(destroyed_property).toBool();
  }
  // The widget, or null when the slot is empty or its widget is gone.
  Widget* get() const { return exists() ? widget_.data() : nullptr; }
  Widget* operator->() const { return get(); }

  static constexpr const char* destroyed_property = "kalvora_destroyed";

 private:
  QPointer<Widget> widget_;
  bool filled_ = false;
};

}  // namespace kalvora
