#include "app/window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStyle>
#include <QStyleOptionButton>

#include <exception>
#include <optional>
#include <utility>

#include "app/add_link_screen.h"
#include "app/console_lines.h"
#include "app/download_screen.h"

namespace kalvora {

QWidget* root = nullptr;
QLabel* label = nullptr;

screen_slot<QLineEdit> add_link;
screen_slot<QPushButton> button1;
screen_slot<QPushButton> button2;
screen_slot<QPushButton> submit_button;
screen_slot<QPushButton> back_button1;

namespace {

std::optional<window_inputs> inputs;

// Qt gives a plain widget the role of a client area, which readers call a
// filler, even when it is a top-level window.
QAccessibleInterface* window_accessible(const QString&, QObject* object) {
  if (object == nullptr || object != root) return nullptr;
  return new QAccessibleWidget(root, QAccessible::Window);
}

}  // namespace

void destroy_widget(QWidget* widget) {
  widget->setProperty(screen_slot<QWidget>::destroyed_property, true);
  // Left to Qt, the focus would move on to the next widget, which the same
  // screen change is about to destroy too, and then be lost, leaving a
  // screen reader on a dead button. The window holds it as at start-up, so
  // no control is chosen for the user, and Qt tells the reader.
  QWidget* window = widget->window();
  if (QWidget* focused = window->focusWidget();
      focused && (focused == widget || widget->isAncestorOf(focused)))
    window->setFocus(Qt::OtherFocusReason);
  // A hidden widget still takes an accessibility client's "Press", a
  // shortcut, or a click from a test tool; a disabled one takes none.
  widget->setEnabled(false);
  widget->hide();
  if (QLayout* layout = widget->parentWidget() ? widget->parentWidget()->layout() : nullptr)
    layout->removeWidget(widget);
  widget->deleteLater();
}

std::unique_ptr<QWidget> create_window(window_inputs given) {
  inputs.emplace(std::move(given));
  QAccessible::installFactory(window_accessible);
  auto window = std::make_unique<QWidget>();
  root = window.get();
  root->setWindowTitle(QStringLiteral("Kalvora"));
  root->resize(600, 400);
  auto* layout = new stacking_layout(root);
  label = new QLabel(QStringLiteral("Kalvora"));
  layout->add_widget(label, 20, 20);
  // The window itself holds the focus at first, so that Qt's habit of
  // focusing the first button on activation doesn't pick a widget for the
  // user: nothing has the focus until the user clicks or tabs to it.
  root->setFocusPolicy(Qt::NoFocus);
  root->setFocus(Qt::OtherFocusReason);
  main();
  return window;
}

const window_inputs& current_inputs() { return *inputs; }

stacking_layout* window_layout() { return static_cast<stacking_layout*>(root->layout()); }

void clear_screen() {
  if (add_link.exists()) destroy_widget(add_link.get());
  if (button1.exists()) destroy_widget(button1.get());
  if (button2.exists()) destroy_widget(button2.get());
  if (submit_button.exists()) destroy_widget(submit_button.get());
  if (back_button1.exists()) destroy_widget(back_button1.get());
}

void main() {
  clear_screen();
  QPushButton* add_link_button = create_button(QStringLiteral("Add Link"), add_link_to_ini);
  size_button_in_characters(add_link_button, 30, 2);
  button1.fill(add_link_button);
  window_layout()->add_widget(add_link_button, 0, 0);

  QPushButton* download_button =
      create_button(QStringLiteral("Download Files"), download_files);
  size_button_in_characters(download_button, 30, 2);
  button2.fill(download_button);
  window_layout()->add_widget(download_button, 0, 0);
}

QPushButton* create_button(const QString& text, void (*action)()) {
  auto* button = new QPushButton(text, root);
  // A click leaves the keyboard focus where it was (in the link field, say);
  // Tab still reaches the button.
  button->setFocusPolicy(Qt::TabFocus);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, [action, text] {
    try {
      action();
    } catch (const std::exception& error) {
      inputs->report(button_failure_line(text.toStdString(), error.what()));
    } catch (...) {
      inputs->report(button_failure_line(text.toStdString(), "unknown failure"));
    }
  });
  return button;
}

void size_button_in_characters(QPushButton* button, int characters, int lines) {
  const QFontMetrics metrics = button->fontMetrics();
  const QSize text_area(characters * metrics.averageCharWidth(), lines * metrics.lineSpacing());
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  button->setFixedSize(
      button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text_area, button));
}

}  // namespace kalvora
