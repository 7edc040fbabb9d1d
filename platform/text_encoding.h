// Text files in the platform's default encoding and line ending, and the
// UTF-8 sequences the rest of the program reads.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalvora::platform {

#ifdef _WIN32
inline constexpr std::string_view line_ending = "\r\n";
#else
inline constexpr std::string_view line_ending = "\n";
#endif

// Text files are stored in the platform's default encoding: UTF-8 here, the
// ANSI code page on Windows. Returns nothing when `text` holds a character
// that the encoding can't represent.
std::optional<std::string> encode_file_text(const QString& text);

// One UTF-8 sequence at the start of `text`: its code point and length, or a
// length of 0 when it is not well-formed. Overlong forms, surrogates and code
// points past U+10FFFF are not well-formed: each is a second spelling of some
// text, or none at all.
struct utf8_sequence {
  char32_t code_point = 0;
  std::size_t length = 0;
};
utf8_sequence read_utf8_sequence(std::string_view text);

// Result of decoding a text file; `first_invalid_byte` is the offset of the
// first byte of the first sequence that is not valid in the encoding, and
// `text` is empty then.
struct decoded_text {
  QString text;
  std::optional<std::size_t> first_invalid_byte;
};
decoded_text decode_file_text(std::string_view bytes);

// Names the encoding that text files must be saved in, for messages that tell
// the user how to mend a file: "UTF-8", or the ANSI code page on Windows.
std::string file_text_encoding_name();

}  // namespace kalvora::platform
