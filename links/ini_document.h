// An INI text's sections and entries, in the dialect that links.ini uses.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <string_view>
#include <vector>

namespace kalvora {

// One entry; `key` is lower case, `value` is trimmed, holds its further lines
// after "\n" and is raw: "%%" and references are left as they stand. `line`
// is the file's line of the key, counted from 1, for messages that name it.
struct ini_entry {
  QString key;
  QString value;
  std::size_t line = 0;
};

// One section with its entries in file order.
struct ini_section {
  QString name;
  std::vector<ini_entry> entries;
};

// A whole file: DEFAULT apart, because its entries count in every other
// section and it is written first, and the other sections in file order.
struct ini_document {
  ini_section defaults{QStringLiteral("DEFAULT"), {}};
  std::vector<ini_section> sections;
};

// Returns the section called `name` (compared exactly), or nullptr.
ini_section* find_section(ini_document& document, QStringView name);
const ini_section* find_section(const ini_document& document, QStringView name);

// Returns the value stored under `key` in `section`, or nullptr.
const QString* find_value(const ini_section& section, QStringView key);

// Returns the entries that `section` has with DEFAULT's inherited: DEFAULT's
// first in its order, a key that both have at DEFAULT's place with the
// section's value and line, then the section's own.
std::vector<ini_entry> entries_with_defaults(const ini_document& document,
                                             const ini_section& section);

// Returns the document that `text` holds. Throws link_file_error, with a
// message beginning "<file_name>, line N: ", when a line is none of a section
// line, entry, comment or continuation, an entry comes before the first
// section, or a section or a key within a section occurs twice.
ini_document parse_ini(QStringView text, std::string_view file_name);

// Returns the text of `document`: DEFAULT first when it has entries, then the
// other sections, each followed by an empty line; entries as "key = value"
// with further lines of a value behind a tab. Every line ends in
// `line_ending`; "\r\n", "\r" and "\n" in a value all count as line breaks.
QString write_ini(const ini_document& document, QStringView line_ending);

}  // namespace kalvora
