// Turning a stored value into the text it stands for: "%%" escapes and
// "%(name)s" references.
#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <string_view>

#include "links/ini_document.h"
#include "links/link_file_error.h"

namespace kalvora {

// A value that holds a reference may stand for at most this many bytes of
// UTF-8: ten nested values of ten references each would otherwise stand for
// ten thousand million copies of the last one.
inline constexpr std::size_t longest_referring_value = 64 * 1024;

// All the references that one reading of a section follows bring in at most
// this many bytes of UTF-8 together, so that a small file of many values,
// each just under the bound above, can't fill the memory either.
inline constexpr std::size_t most_referenced_text = 16 * 1024 * 1024;

// A value refused for what its references would bring in, past one of the
// bounds above: a file made to fill the memory, which is neither read nor
// added to.
class oversized_value : public link_file_error {
 public:
  using link_file_error::link_file_error;
};

// Returns `text` with every "%" doubled, so that it reads back as it is.
QString escape_percent(const QString& text);

// Resolves the values of entries read in `section`, which inherits
// DEFAULT's entries from `document`: "%%" becomes "%", and a reference's name
// is lower-cased and looked up in the section, then in DEFAULT. Each
// referenced value is resolved once and kept, so a reading takes a time in
// proportion to the file and to the text the references bring in. Both
// `document` and `section` must outlive the resolver, unchanged.
class value_resolver {
 public:
  value_resolver(const ini_document& document, const ini_section& section,
                 std::string_view file_name);

  // Returns the text that `entry`'s value stands for. Throws link_file_error,
  // with a message beginning "<file_name>, line <entry's line>: key '<key>'
  // in section '<name>': ", for a "%" that is neither doubled nor a
  // reference, a reference to a missing key, or a chain of more than ten
  // values that each hold a "%"; throws oversized_value, worded alike, for a
  // value past longest_referring_value or a reading past
  // most_referenced_text.
  QString resolve(const ini_entry& entry);

 private:
  // A value resolved: its text, that text's length in UTF-8, and how many
  // values that hold a "%" its deepest chain passes, itself counted (0 for a
  // value without "%").
  struct resolved {
    QString text;
    std::size_t bytes = 0;
    int height = 0;
  };

  resolved resolve_text(const QString& value, int depth);
  resolved referenced(const QString& name, int depth);
  [[noreturn]] void refuse(const std::string& reason) const;
  [[noreturn]] void refuse_oversized(const std::string& reason) const;

  const ini_document& document_;
  const ini_section& section_;
  std::string_view file_name_;
  // Every key that a reference may name, the section's own over DEFAULT's;
  // made at the first reference.
  QHash<QString, const QString*> values_;
  bool values_made_ = false;
  QHash<QString, resolved> resolved_;
  std::size_t referenced_bytes_ = 0;
  // The entry being resolved, which a refusal names.
  const ini_entry* entry_ = nullptr;
};

// Returns the text that `entry`'s value stands for, read in `section`, as
// value_resolver resolves it.
QString resolve_value(const ini_document& document, const ini_section& section,
                      const ini_entry& entry, std::string_view file_name);

}  // namespace kalvora
