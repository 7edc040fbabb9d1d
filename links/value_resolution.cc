#include "links/value_resolution.h"

#include <cstddef>
#include <string>

#include "links/link_file_lines.h"
#include "platform/network/link_sign_in.h"
#include "platform/text/message_line.h"

namespace kalvora {
namespace {

// A value that refers to itself, directly or round about, ends here too.
constexpr int deepest_chain = 10;

// A value shown in a line is cut beyond this, as a link in a download's line.
constexpr std::size_t longest_shown_value = 2000;

// A value is most often a link, whose password a line must not show.
QString shown_value(const QString& value) {
  const std::string hidden = platform::with_password_hidden(value.toStdString());
  return QString::fromStdString(platform::one_line(hidden, longest_shown_value));
}

class resolver {
 public:
  resolver(const ini_document& document, const ini_section& section,
           const ini_entry& entry, std::string_view file_name)
      : document_(document), section_(section), entry_(entry), file_name_(file_name) {}

  QString resolve() {
    // Most links hold no "%": their value is the text, shared, not copied.
    if (!entry_.value.contains(u'%')) return entry_.value;
    QString text;
    append_resolved(entry_.value, 1, text);
    return text;
  }

 private:
  void append_resolved(const QString& value, int depth, QString& text) {
    if (depth > deepest_chain)
      refuse("references nest more than " + QString::number(deepest_chain) + " deep");
    qsizetype position = 0;
    while (position < value.size()) {
      const qsizetype percent = value.indexOf(u'%', position);
      if (percent < 0) {
        text += QStringView(value).mid(position);
        return;
      }
      text += QStringView(value).mid(position, percent - position);
      const QChar next = percent + 1 < value.size() ? value[percent + 1] : QChar();
      if (next == u'%') {
        text += u'%';
        position = percent + 2;
        continue;
      }
      const qsizetype close = value.indexOf(u')', percent + 2);
      if (next != u'(' || close < 0 || close == percent + 2 ||
          close + 1 >= value.size() || value[close + 1] != u's')
        refuse("a '%' that is neither '%%' nor '%(name)s' in '" + shown_value(value) + "'");
      const QString name = value.mid(percent + 2, close - percent - 2).toLower();
      position = close + 2;
      const QString* referenced = find_value(section_, name);
      if (referenced == nullptr) referenced = find_value(document_.defaults, name);
      if (referenced == nullptr)
        refuse("refers to '" + name + "', which is neither in section '" +
               section_.name + "' nor in DEFAULT");
      if (referenced->contains(u'%'))
        append_resolved(*referenced, depth + 1, text);
      else
        text += *referenced;
    }
  }

  [[noreturn]] void refuse(const QString& reason) const {
    throw refused_key(file_name_, section_.name.toStdString(), entry_.key.toStdString(),
                      reason.toStdString());
  }

  const ini_document& document_;
  const ini_section& section_;
  const ini_entry& entry_;
  std::string_view file_name_;
};

}  // namespace

QString escape_percent(const QString& text) {
  return QString(text).replace(u'%', QStringLiteral("%%"));
}

QString resolve_value(const ini_document& document, const ini_section& section,
                      const ini_entry& entry, std::string_view file_name) {
  return resolver(document, section, entry, file_name).resolve();
}

}  // namespace kalvora
