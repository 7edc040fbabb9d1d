#include "platform/text/message_line.h"

#include "platform/text/text_encoding.h"

namespace kalvora::platform {
std::string one_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  while (!text.empty()) {
    const utf8_sequence sequence = read_utf8_sequence(text);
    if (sequence.length == 0) {
      append_escape(line, 'x', static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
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
    } else {
      line += text.substr(0, sequence.length);
    }
    text.remove_prefix(sequence.length);
  }
  return line;
}

void append_escape(std::string& line, char letter, char32_t code, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  line += '\\';
  line += letter;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) line += hex[(code >> shift) & 0xF];
}

}  // namespace kalvora::platform
