#include "app/add_link_screen.h"

#include <QPushButton>

#include "app/console_lines.h"
#include "app/window.h"
#include "links/link_list_file.h"

namespace kalvora {
namespace {

// A line edit's natural width is a fixed count of 'x' glyphs plus margins;
// keeping those margins and swapping the glyphs for average characters gives
// a field of the wanted width in characters.
constexpr int line_edit_natural_glyphs = 17;

void size_field_in_characters(QLineEdit* field, int characters) {
  const QFontMetrics metrics = field->fontMetrics();
  const int margins = field->sizeHint().width() -
                      line_edit_natural_glyphs * metrics.horizontalAdvance(QLatin1Char('x'));
  field->setFixedWidth(margins + characters * metrics.averageCharWidth());
}

}  // namespace

void add_link_to_ini() {
  clear_screen();

  auto* field = new QLineEdit(root);
  // The screen shows no label beside the field; readers would call it an
  // empty edit.
  field->setAccessibleName(QStringLiteral("Link"));
  size_field_in_characters(field, 30);
  add_link.fill(field);
  window_layout()->add_widget(field, 10, 10);

  QPushButton* submit = create_button(QStringLiteral("Submit Link"), get_entry_text);
  submit_button.fill(submit);
  window_layout()->add_widget(submit, 0, 0);

  QPushButton* back = create_button(QStringLiteral("Back"), main);
  back->resize(back->sizeHint());
  back->move(5, 5);
  back->raise();
  back->show();
  back_button1.fill(back);
}

void get_entry_text() {
  QLineEdit* field = add_link.get();
  const QString text = field->text();
  field->clear();
  const window_inputs& inputs = current_inputs();
  try {
    append_link(inputs.run.link_file, text.toStdString(), inputs.run.system);
  } catch (const link_file_error& error) {
    inputs.report(link_not_added_line(error.what()));
    if (add_link.exists() && add_link->text().isEmpty()) add_link->setText(text);
  }
}

}  // namespace kalvora
