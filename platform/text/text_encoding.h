// Text files in the platform's default encoding and line ending, and the
// UTF-8 sequences the rest of the program reads.
#pragma once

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
// ANSI code page on Windows. Returns `text` (UTF-16) in that encoding, or
// nothing when it holds a character that the encoding can't represent; a
// lone surrogate is no character in any of them.
std::optional<std::string> encode_file_text(std::u16string_view text);

// One UTF-8 sequence at the start of `text`: its code point and length, or a
// length of 0 when it is not well-formed. Overlong forms, surrogates and code
// points past U+10FFFF are not well-formed: each is a second spelling of some
// text, or none at all.
struct utf8_sequence {
  char32_t code_point = 0;
  std::size_t length = 0;
};
utf8_sequence read_utf8_sequence(std::string_view text);

// Writes `code_point` (at most U+10FFFF, no surrogate) as UTF-8 at `out`,
// which has room for 4 bytes, and returns how many bytes it wrote.
std::size_t write_utf8(char* out, char32_t code_point);

// Result of decoding a text file: its text in UTF-16, a byte-order mark kept
// as the character it is; or `first_invalid_byte`, the offset of the first
// byte of the first sequence that is not valid in the encoding, with `text`
// empty.
struct decoded_text {
  std::u16string text;
  std::optional<std::size_t> first_invalid_byte;
};
decoded_text decode_file_text(std::string_view bytes);

// Returns `utf8` in UTF-16 as decode_file_text does on a UTF-8 system,
// whatever the file encoding is here.
decoded_text decode_utf8(std::string_view utf8);

// Names the encoding that text files must be saved in, for messages that tell
// the user how to mend a file: "UTF-8", or the ANSI code page on Windows.
std::string file_text_encoding_name();

}  // namespace kalvora::platform
