#include "links/value_resolution.h"

#include <algorithm>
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
std::string shown_value(const QString& value) {
  return platform::one_line(platform::with_password_hidden(value.toStdString()),
                            longest_shown_value);
}

// The length of `text` in UTF-8, in which the links are handed out; a lone
// surrogate counts as the three bytes of its replacement.
std::size_t utf8_bytes(QStringView text) {
  std::size_t bytes = 0;
  for (qsizetype index = 0; index < text.size(); ++index) {
    const char16_t unit = text[index].unicode();
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (QChar::isHighSurrogate(unit) && index + 1 < text.size() &&
               text[index + 1].isLowSurrogate()) {
      bytes += 4;
      ++index;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

std::string kibibytes(std::size_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }
std::string mebibytes(std::size_t bytes) { return std::to_string(bytes / 1024 / 1024) + " MiB"; }

}  // namespace

value_resolver::value_resolver(const ini_document& document, const ini_section& section,
                               std::string_view file_name)
    : document_(document), section_(section), file_name_(file_name) {}

QString value_resolver::resolve(const ini_entry& entry) {
  // Most links hold no "%": their value is the text, shared, not copied.
  if (!entry.value.contains(u'%')) return entry.value;
  entry_ = &entry;
  return resolve_text(entry.value, 1).text;
}

value_resolver::resolved value_resolver::resolve_text(const QString& value, int depth) {
  if (depth > deepest_chain)
    refuse("references nest more than " + std::to_string(deepest_chain) + " deep");
  resolved result;
  result.height = 1;
  bool refers = false;
  // Every piece is measured before it is added, so a value past the bound is
  // refused before its text is made.
  const auto add = [&](QStringView piece, std::size_t bytes) {
    if (refers && result.bytes + bytes > longest_referring_value)
      refuse_oversized("its references make it longer than " +
                       kibibytes(longest_referring_value));
    result.text += piece;
    result.bytes += bytes;
  };
  qsizetype position = 0;
  while (position < value.size()) {
    const qsizetype percent = value.indexOf(u'%', position);
    const QStringView literal =
        QStringView(value).mid(position, percent < 0 ? -1 : percent - position);
    add(literal, utf8_bytes(literal));
    if (percent < 0) break;
    const QChar next = percent + 1 < value.size() ? value[percent + 1] : QChar();
    if (next == u'%') {
      add(u"%", 1);
      position = percent + 2;
      continue;
    }
    const qsizetype close = value.indexOf(u')', percent + 2);
    if (next != u'(' || close < 0 || close == percent + 2 || close + 1 >= value.size() ||
        value[close + 1] != u's')
      refuse(stray_percent_reason(shown_value(value)));
    const resolved reference =
        referenced(value.mid(percent + 2, close - percent - 2).toLower(), depth);
    position = close + 2;
    refers = true;
    if (referenced_bytes_ + reference.bytes > most_referenced_text)
      refuse_oversized("its references, with those of the values read before it, bring in more "
                       "than " + mebibytes(most_referenced_text));
    referenced_bytes_ += reference.bytes;
    add(reference.text, reference.bytes);
    if (reference.height > 0) result.height = std::max(result.height, reference.height + 1);
  }
  return result;
}

value_resolver::resolved value_resolver::referenced(const QString& name, int depth) {
  if (!values_made_) {
    // Looked up by a table, not a search of the entries: a stranger's file
    // of many references would take a time of its length squared.
    for (const ini_entry& entry : document_.defaults.entries)
      values_.insert(entry.key, &entry.value);
    for (const ini_entry& entry : section_.entries) values_.insert(entry.key, &entry.value);
    values_made_ = true;
  }
  const auto done = resolved_.constFind(name);
  if (done != resolved_.cend()) {
    // Resolved before from a shallower place, perhaps: its chain still
    // counts from here.
    if (depth + done->height > deepest_chain)
      refuse("references nest more than " + std::to_string(deepest_chain) + " deep");
    return *done;
  }
  const auto found = values_.constFind(name);
  if (found == values_.cend())
    refuse("refers to '" + name.toStdString() + "', which is neither in section '" +
           section_.name.toStdString() + "' nor in DEFAULT");
  const QString& value = **found;
  resolved result = value.contains(u'%') ? resolve_text(value, depth + 1)
                                         : resolved{value, utf8_bytes(value), 0};
  resolved_.insert(name, result);
  return result;
}

void value_resolver::refuse(const std::string& reason) const {
  throw refused_key(file_name_, entry_->line, section_.name.toStdString(),
                    entry_->key.toStdString(), reason);
}

void value_resolver::refuse_oversized(const std::string& reason) const {
  throw oversized_value(refused_key(file_name_, entry_->line, section_.name.toStdString(),
                                    entry_->key.toStdString(), reason)
                            .what());
}

QString escape_percent(const QString& text) {
  return QString(text).replace(u'%', QStringLiteral("%%"));
}

QString resolve_value(const ini_document& document, const ini_section& section,
                      const ini_entry& entry, std::string_view file_name) {
  return value_resolver(document, section, file_name).resolve(entry);
}

}  // namespace kalvora
