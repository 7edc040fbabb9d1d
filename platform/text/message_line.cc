#include "platform/text/message_line.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "platform/text/text_encoding.h"

namespace kalvora::platform {
namespace {

// Unicode 14's format characters, the version of the Qt that the list line
// judges characters by, so that every line escapes the same ones.
constexpr std::array<std::pair<char32_t, char32_t>, 21> format_ranges = {{
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// The mark of a cut, itself one character.
constexpr std::string_view cut_mark = "\u2026";

// Appends what the sequence at the start of `text` shows as and returns the
// bytes it took.
std::size_t append_shown(std::string& line, std::string_view text) {
  const utf8_sequence sequence = read_utf8_sequence(text);
  if (sequence.length == 0) {
    append_escape(line, 'x', static_cast<unsigned char>(text[0]), 2);
    return 1;
  }
  const char32_t code = sequence.code_point;
  if (code == U'\n') {
    line += "\\n";
  } else if (code == U'\r') {
    line += "\\r";
  } else if (code == U'\t') {
    line += "\\t";
  } else if (code < 0x20 || code == 0x7F) {
    append_escape(line, 'x', code, 2);
  } else if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
    // NEL and the Unicode line and paragraph separators break lines in
    // some terminals and log viewers.
    append_escape(line, 'u', code, 4);
  } else if (is_format_character(code)) {
    // A right-to-left override turns "inv\u202efdp.exe" into what reads as
    // "invexe.pdf"; zero-width characters hide text between the visible.
    append_shortest_escape(line, code);
  } else {
    line += text.substr(0, sequence.length);
  }
  return sequence.length;
}

// Characters of a line that one_line made: escapes are ASCII, and the rest is
// well-formed UTF-8.
std::size_t characters_in(std::string_view shown) {
  return static_cast<std::size_t>(
      std::count_if(shown.begin(), shown.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

std::string one_line(std::string_view text) {
  return one_line(text, std::numeric_limits<std::size_t>::max());
}

std::string one_line(std::string_view text, std::size_t most_characters) {
  most_characters = std::max<std::size_t>(most_characters, 1);
  std::string line;
  line.reserve(std::min(text.size(), most_characters));
  std::size_t shown = 0;
  // Where the line ends if the text must be cut: with room left for the mark.
  std::size_t kept_bytes = 0;
  while (!text.empty()) {
    const std::size_t before = line.size();
    text.remove_prefix(append_shown(line, text));
    shown += characters_in(std::string_view(line).substr(before));
    if (shown > most_characters) {
      line.resize(kept_bytes);
      return line += cut_mark;
    }
    if (shown < most_characters) kept_bytes = line.size();
  }
  return line;
}

void append_escape(std::string& line, char letter, char32_t code, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  line += '\\';
  line += letter;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) line += hex[(code >> shift) & 0xF];
}

void append_shortest_escape(std::string& line, char32_t code) {
  if (code <= 0xFF) {
    append_escape(line, 'x', code, 2);
  } else if (code <= 0xFFFF) {
    append_escape(line, 'u', code, 4);
  } else {
    append_escape(line, 'U', code, 8);
  }
}

bool is_format_character(char32_t code) {
  if (code < format_ranges.front().first) return false;
  return std::any_of(format_ranges.begin(), format_ranges.end(), [code](const auto& range) {
    return code >= range.first && code <= range.second;
  });
}

}  // namespace kalvora::platform
