#include "links/link_list_file.h"

#include <QSet>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "links/file_rewrite.h"
#include "links/ini_document.h"
#include "links/link_file_lines.h"
#include "links/value_resolution.h"
#include "platform/files/path_kind.h"
#include "platform/files/symbolic_links.h"
#include "platform/text/file_names.h"
#include "platform/text/system_message.h"
#include "platform/text/text_encoding.h"

namespace kalvora {
namespace {

constexpr std::string_view section_name = "links";

// The file's name as messages give it, "links.ini".
std::string name_of(const std::filesystem::path& file) {
  return platform::utf8_from_path(file.filename());
}

// What reading the link list file found.
struct file_contents {
  enum class state { missing, unreadable, read };
  state found = state::missing;
  std::string bytes;
  std::string problem;
};

// Reads `path`; throws link_file_error for a folder in its place or a
// symbolic link that leads to nothing, which the user must hear of by name:
// read as a missing file, they would make a run say that there is no
// section "links", and an append would make a file where the user meant
// another or be refused in the system's words for a folder.
file_contents read_file(const std::filesystem::path& path, const platform::system_calls& system) {
  std::string bytes;
  if (const std::error_code failure = system.read_file(path, bytes)) {
    const std::string file_name = name_of(path);
    std::error_code error;
    const platform::path_kind kind = platform::kind_of(path, error);
    if (kind == platform::path_kind::folder) throw folder_in_place(file_name);
    std::error_code link_error;
    const platform::link_end end = platform::follow_links(path, link_error);
    if (!link_error && end.through_link && !end.found)
      throw link_to_nothing(file_name, platform::utf8_from_path(end.path));
    if (kind == platform::path_kind::missing && !error) return {};
    return {file_contents::state::unreadable, {}, platform::error_text(failure)};
  }
  return {file_contents::state::read, std::move(bytes), {}};
}

// The text's UTF-16 code units as they stand in the string, not copied.
std::u16string_view utf16_of(const QString& text) {
  return {QStringView(text).utf16(), static_cast<std::size_t>(text.size())};
}

std::size_t line_number_at(std::string_view bytes, std::size_t offset) {
  std::size_t line_number = 1;
  for (std::size_t index = 0; index < offset; ++index) {
    if (bytes[index] == '\n' ||
        (bytes[index] == '\r' && (index + 1 == bytes.size() || bytes[index + 1] != '\n')))
      ++line_number;
  }
  return line_number;
}

ini_document parse_file(std::string_view bytes, const std::string& file_name) {
  // A byte-order mark would otherwise surface as a puzzling first line;
  // the file is in the platform's own encoding, which has none.
  for (const std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    if (bytes.starts_with(mark))
      throw refused_line(file_name, 1,
                         byte_order_mark_reason(platform::file_text_encoding_name()));
  }
  const platform::decoded_text decoded = platform::decode_file_text(bytes);
  if (decoded.first_invalid_byte) {
    const std::size_t offset = *decoded.first_invalid_byte;
    const QString byte = QString::number(static_cast<unsigned char>(bytes[offset]), 16)
                             .toUpper()
                             .rightJustified(2, u'0');
    const std::string encoding = platform::file_text_encoding_name();
    throw refused_line(file_name, line_number_at(bytes, offset),
                       invalid_byte_reason(byte.toStdString(), offset, encoding));
  }
  return parse_ini(QStringView(decoded.text), file_name);
}

// Hands each entry of section "links" (DEFAULT's first), with one resolver
// of the section's values, to `use`, in order; returns whether the section
// exists.
template <typename entry_user>
bool for_each_entry(const ini_document& document, const std::string& file_name,
                    const entry_user& use) {
  const ini_section* links = find_section(document, QString::fromUtf8(section_name));
  if (links == nullptr) return false;
  // Without DEFAULT entries the section's own entries are the list, and a
  // long list is not copied to learn that.
  const bool inherits = !document.defaults.entries.empty();
  const std::vector<ini_entry> merged =
      inherits ? entries_with_defaults(document, *links) : std::vector<ini_entry>{};
  value_resolver resolver(document, *links, file_name);
  for (const ini_entry& entry : inherits ? merged : links->entries) use(resolver, entry);
  return true;
}

// The links of `document`, resolved. Throws link_file_error.
link_list links_of(const ini_document& document, const std::string& file_name) {
  link_list list;
  // Grown a step at a time, a long list would fill fresh memory several
  // times over.
  if (const ini_section* links = find_section(document, QString::fromUtf8(section_name)))
    list.links.reserve(links->entries.size() + document.defaults.entries.size());
  list.section_found =
      for_each_entry(document, file_name, [&](value_resolver& resolver, const ini_entry& entry) {
        list.links.push_back(resolver.resolve(entry).toStdString());
      });
  return list;
}

// Throws link_file_error where links_of would; the links themselves are not
// kept, which spares an append turning every one into UTF-8.
void check_links(const ini_document& document, const std::string& file_name) {
  for_each_entry(document, file_name,
                 [](value_resolver& resolver, const ini_entry& entry) { resolver.resolve(entry); });
}

// Returns whether links_of would list `document`'s links without an error.
// Throws, as an append refused, for a value past a bound of its references,
// wherever it stands: such a file is made to fill the memory, and is not
// added to even where an earlier link already keeps it from being read.
bool links_resolve(const ini_document& document, const std::string& file_name) {
  bool resolves = true;
  for_each_entry(document, file_name, [&](value_resolver& resolver, const ini_entry& entry) {
    try {
      resolver.resolve(entry);
    } catch (const oversized_value& error) {
      throw link_not_added(error);
    } catch (const link_file_error&) {
      resolves = false;
    }
  });
  return resolves;
}

// The count of section "links"' keys, DEFAULT's inherited ones included,
// each once.
std::size_t count_of_keys(const ini_document& document, const ini_section& links) {
  if (document.defaults.entries.empty()) return links.entries.size();
  QSet<QString> inherited;
  for (const ini_entry& entry : document.defaults.entries) inherited.insert(entry.key);
  std::size_t count = links.entries.size() + document.defaults.entries.size();
  for (const ini_entry& entry : links.entries)
    if (inherited.contains(entry.key)) --count;
  return count;
}

// The numbers in use in section "links", DEFAULT's inherited keys included,
// as a table: a list edited by hand may have to be passed number by number
// to the next free one.
QSet<QString> keys_in_use(const ini_document& document, const ini_section& links) {
  QSet<QString> keys;
  keys.reserve(static_cast<qsizetype>(links.entries.size() + document.defaults.entries.size()));
  for (const ini_entry& entry : document.defaults.entries) keys.insert(entry.key);
  for (const ini_entry& entry : links.entries) keys.insert(entry.key);
  return keys;
}

}  // namespace

link_list read_links(const std::filesystem::path& file, const platform::system_calls& system) {
  const file_contents contents = read_file(file, system);
  if (contents.found != file_contents::state::read) return {};
  const std::string file_name = name_of(file);
  return links_of(parse_file(contents.bytes, file_name), file_name);
}

void append_link(const std::filesystem::path& file, const std::string& text,
                 const platform::system_calls& system) {
  const std::string file_name = name_of(file);
  const file_contents contents = read_file(file, system);
  if (contents.found == file_contents::state::unreadable)
    throw unreadable_file(file_name, contents.problem);
  ini_document document;
  if (contents.found == file_contents::state::read)
    document = parse_file(contents.bytes, file_name);

  const QString new_value = escape_percent(QString::fromStdString(text));
  if (!platform::encode_file_text(utf16_of(new_value)))
    throw unwritable_text(file_name,
                          "the link holds a character that the file's encoding can't represent");

  const bool read_before = links_resolve(document, file_name);
  const QString name = QString::fromUtf8(section_name);
  ini_section* links = find_section(document, name);
  const bool had_section = links != nullptr;
  if (links == nullptr) {
    document.sections.push_back({name, {}});
    links = &document.sections.back();
  }
  // A new section counts from 1, whatever DEFAULT holds.
  std::size_t number = had_section ? count_of_keys(document, *links) + 1 : 1;
  // Keys edited by hand may leave gaps, so the count can land on a number in
  // use; an inherited DEFAULT key counts too, since the new entry would hide
  // its link. Only then are the numbers put in a table, which a list that
  // only Kalvora wrote doesn't need.
  if (find_value(*links, QString::number(number)) ||
      find_value(document.defaults, QString::number(number))) {
    const QSet<QString> in_use = keys_in_use(document, *links);
    do ++number;
    while (in_use.contains(QString::number(number)));
  }
  links->entries.push_back({QString::number(number), new_value});
  // A section made here inherits DEFAULT's entries, and one of them may not
  // resolve: the list that read must still read after the append.
  if (read_before) {
    try {
      check_links(document, file_name);
    } catch (const link_file_error& error) {
      throw link_not_added(error);
    }
  }

  const QString line_ending = QString::fromUtf8(platform::line_ending.data(),
                                                platform::line_ending.size());
  const std::optional<std::string> bytes =
      platform::encode_file_text(utf16_of(write_ini(document, line_ending)));
  if (!bytes)
    throw unwritable_text(file_name, "its text can't be written back in the file's encoding");
  rewrite_file(file, *bytes, system);
}

}  // namespace kalvora
