/*
 * Converts test text to the encoding of text files on the running system and picks a format
 * character that this encoding can hold. Both depend on file_code_page().
 */
#include "tests/support/file_code_page.h"

#include <QString>

#include <optional>
#include <stdexcept>

#include "platform/text/text_encoding.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::testing {

unsigned file_code_page() {
#ifdef _WIN32
  return GetACP();
#else
  return utf8_code_page;
#endif
}

std::string file_text(const std::string& utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  // The view borrows the UTF-16 units of `text`, so its size counts units, not characters.
  const std::optional<std::string> bytes = platform::encode_file_text(
      {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())});
  if (!bytes) throw std::invalid_argument("code page " + std::to_string(file_code_page()) +
                                          " can't hold the text " + utf8);
  return *bytes;
}

format_character storable_format_character() {
  // Code page 1252 alone gets the soft hyphen; others get the override.
  if (file_code_page() == windows_1252) return {"\u00ad", "\\xad"};
  return {"\u202e", "\\u202e"};
}

}  // namespace kalvora::testing
