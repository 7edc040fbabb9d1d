#include "links/ini_document.h"

#include <QHash>
#include <QSet>

#include <string>

#include "links/link_file_lines.h"

namespace kalvora {
namespace {

// LF, CR LF and a lone CR each end a line: files edited by hand on any
// system, or by an old Mac editor, read alike. A final piece is handed out
// even when empty; an empty last line means nothing in either use. Each
// ending is searched for apart, each search starting past the line found
// last, which goes at the speed of Qt's vectorised search rather than a
// character at a time; and the lines are handed out one by one, as a long
// file's list of them would be memory to fill and give back on every read.
class line_reader {
 public:
  explicit line_reader(QStringView text)
      : text_(text), next_lf_(text.indexOf(u'\n')), next_cr_(text.indexOf(u'\r')) {}

  // Puts the next line in `line`; false once the final piece was handed out.
  bool next(QStringView& line) {
    if (start_ < 0) return false;
    if (next_lf_ < 0 && next_cr_ < 0) {
      line = text_.mid(start_);
      start_ = -1;
      return true;
    }
    const qsizetype end =
        next_cr_ < 0 || (next_lf_ >= 0 && next_lf_ < next_cr_) ? next_lf_ : next_cr_;
    line = text_.mid(start_, end - start_);
    start_ = end == next_cr_ && next_lf_ == end + 1 ? end + 2 : end + 1;
    if (next_lf_ >= 0 && next_lf_ < start_) next_lf_ = text_.indexOf(u'\n', start_);
    if (next_cr_ >= 0 && next_cr_ < start_) next_cr_ = text_.indexOf(u'\r', start_);
    return true;
  }

 private:
  QStringView text_;
  qsizetype next_lf_;
  qsizetype next_cr_;
  qsizetype start_ = 0;
};

qsizetype indent_of(QStringView line) {
  qsizetype indent = 0;
  while (indent < line.size() && line[indent].isSpace()) ++indent;
  return indent;
}

// Adds `name` to `names`; returns false where it was there already. One
// hashing of the name, where asking first would take two.
bool inserted(QSet<QString>& names, const QString& name) {
  const qsizetype before = names.size();
  names.insert(name);
  return names.size() != before;
}

[[noreturn]] void refuse_line(std::string_view file_name, std::size_t line_number,
                              const QString& reason) {
  throw refused_line(file_name, line_number, reason.toStdString());
}

// The reader's place in the file from one line to the next: the section
// that entries go to, and the entry that a deeper indented line continues.
class ini_reader {
 public:
  explicit ini_reader(std::string_view file_name) : file_name_(file_name) {}

  // Takes in the next line of the file. Throws link_file_error naming the
  // file and the line when it doesn't parse.
  void read(QStringView line) {
    ++line_number_;
    const QStringView content = line.trimmed();
    if (content.startsWith(u'#') || content.startsWith(u';')) return;
    if (content.isEmpty()) {
      if (entry_ != nullptr) ++pending_empty_lines_;
      return;
    }
    const qsizetype indent = indent_of(line);
    if (entry_ != nullptr && indent > key_line_indent_) {
      continue_value(content);
      return;
    }
    key_line_indent_ = indent;
    entry_ = nullptr;
    pending_empty_lines_ = 0;
    const qsizetype last_bracket = content.startsWith(u'[') ? content.lastIndexOf(u']') : -1;
    if (last_bracket >= 2)
      open_section(content.mid(1, last_bracket - 1).toString());
    else
      add_entry(content);
  }

  // Returns what was read, once the last line is in.
  ini_document finish() { return std::move(document_); }

 private:
  void continue_value(QStringView content) {
    entry_->value += QString(pending_empty_lines_ + 1, u'\n');
    entry_->value += content;
    pending_empty_lines_ = 0;
  }

  void open_section(const QString& name) {
    if (name == document_.defaults.name) {
      if (defaults_seen_) refuse("section 'DEFAULT' occurs twice");
      defaults_seen_ = true;
      section_ = &document_.defaults;
    } else {
      // A set, not a search of the sections read: a stranger's file of many
      // sections would take a time of their number squared. Qt's string
      // hash is keyed per process, so no file can be made to collide.
      if (!inserted(section_names_, name)) refuse("section '" + name + "' occurs twice");
      document_.sections.push_back({name, {}});
      section_ = &document_.sections.back();
    }
    section_keys_.clear();
  }

  void add_entry(QStringView content) {
    qsizetype separator = -1;
    for (qsizetype position = 0; position < content.size(); ++position) {
      if (content[position] == u'=' || content[position] == u':') {
        separator = position;
        break;
      }
    }
    if (separator < 0) refuse("neither a section line, an entry, a comment nor a continuation");
    if (section_ == nullptr) refuse("entry before the first section line");
    const QString key = content.left(separator).trimmed().toString().toLower();
    if (key.isEmpty()) refuse("entry without a key");
    if (!inserted(section_keys_, key))
      refuse("key '" + key + "' occurs twice in section '" + section_->name + "'");
    section_->entries.push_back(
        {key, content.mid(separator + 1).trimmed().toString(), line_number_});
    entry_ = &section_->entries.back();
  }

  [[noreturn]] void refuse(const QString& reason) const {
    refuse_line(file_name_, line_number_, reason);
  }

  std::string_view file_name_;
  ini_document document_;
  std::size_t line_number_ = 0;
  bool defaults_seen_ = false;
  ini_section* section_ = nullptr;
  QSet<QString> section_names_;
  QSet<QString> section_keys_;
  ini_entry* entry_ = nullptr;
  // Empty lines belong to a value only if a continuation line follows them.
  int pending_empty_lines_ = 0;
  qsizetype key_line_indent_ = 0;
};

}  // namespace

ini_section* find_section(ini_document& document, QStringView name) {
  for (ini_section& section : document.sections)
    if (section.name == name) return &section;
  return nullptr;
}

const ini_section* find_section(const ini_document& document, QStringView name) {
  for (const ini_section& section : document.sections)
    if (section.name == name) return &section;
  return nullptr;
}

const QString* find_value(const ini_section& section, QStringView key) {
  for (const ini_entry& entry : section.entries)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

std::vector<ini_entry> entries_with_defaults(const ini_document& document,
                                             const ini_section& section) {
  std::vector<ini_entry> entries = document.defaults.entries;
  QHash<QString, std::size_t> inherited;
  for (std::size_t index = 0; index < entries.size(); ++index)
    inherited.insert(entries[index].key, index);
  for (const ini_entry& own : section.entries) {
    const auto found = inherited.constFind(own.key);
    if (found != inherited.cend()) {
      entries[*found].value = own.value;
      entries[*found].line = own.line;
    } else
      entries.push_back(own);
  }
  return entries;
}

ini_document parse_ini(QStringView text, std::string_view file_name) {
  ini_reader reader(file_name);
  line_reader lines(text);
  for (QStringView line; lines.next(line);) reader.read(line);
  return reader.finish();
}

QString write_ini(const ini_document& document, QStringView line_ending) {
  const QString further_line = line_ending.toString() + u'\t';
  QString text;
  const auto write_section = [&](const ini_section& section) {
    text += u'[' + section.name + u']';
    text += line_ending;
    for (const ini_entry& entry : section.entries) {
      text += entry.key;
      text += QLatin1StringView(" = ");
      // Most values are one line, which needs no splitting: appending to a
      // long list then takes no list of lines per entry.
      if (!entry.value.contains(u'\n') && !entry.value.contains(u'\r')) {
        text += entry.value;
        text += line_ending;
        continue;
      }
      line_reader value_lines(entry.value);
      bool first = true;
      for (QStringView line; value_lines.next(line); first = false) {
        if (!first) text += further_line;
        text += line;
      }
      text += line_ending;
    }
    text += line_ending;
  };
  if (!document.defaults.entries.empty()) write_section(document.defaults);
  for (const ini_section& section : document.sections) write_section(section);
  return text;
}

}  // namespace kalvora
