// The window as a screen reader finds it through Qt's accessibility
// interface.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kalvora::testing {

// An accessible object as a reader names it: "Button Add Link".
inline QString described(QAccessibleInterface* object) {
  if (object == nullptr) return QStringLiteral("nothing");
  QString role;
  switch (object->role()) {
    case QAccessible::Window: role = QStringLiteral("Window"); break;
    case QAccessible::Client: role = QStringLiteral("Client"); break;
    case QAccessible::StaticText: role = QStringLiteral("StaticText"); break;
    case QAccessible::Button: role = QStringLiteral("Button"); break;
    case QAccessible::EditableText: role = QStringLiteral("EditableText"); break;
    case QAccessible::ProgressBar: role = QStringLiteral("ProgressBar"); break;
    default: role = QStringLiteral("Role%1").arg(object->role()); break;
  }
  return role + QLatin1Char(' ') + object->text(QAccessible::Name);
}

inline QString described(QObject* object) {
  return described(QAccessible::queryAccessibleInterface(object));
}

// The window and, indented, each of its children that a reader finds on
// screen (hidden ones left out).
inline QStringList accessible_tree(QWidget* window) {
  QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
  QStringList tree{described(top)};
  for (int index = 0; index < top->childCount(); ++index) {
    QAccessibleInterface* child = top->child(index);
    if (!child->state().invisible) tree << QStringLiteral("  ") + described(child);
  }
  return tree;
}

// Adds `text` to `heard` unless it is what was heard last: a reader hears
// a text when it changes.
inline void note_change(QStringList& heard, const QString& text) {
  if (heard.isEmpty() || heard.back() != text) heard << text;
}

}  // namespace kalvora::testing
