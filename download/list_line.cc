#include "download/list_line.h"

#include <QChar>

#include "platform/network/link_sign_in.h"
#include "platform/text/message_line.h"
#include "platform/text/text_encoding.h"

namespace kalvora {
namespace {

// Bytes that are not valid UTF-8 become U+DC80..U+DCFF, as Python's
// "surrogateescape" does, so they print as \udcXX and stay visible.
constexpr char32_t escaped_byte_base = 0xDC00;

bool is_printable(char32_t code_point) {
  if (code_point == U' ') return true;
  switch (QChar::category(code_point)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string quoted_literal(std::string_view link) {
  const bool has_single = link.find('\'') != std::string_view::npos;
  const bool has_double = link.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';

  std::string literal(1, quote);
  while (!link.empty()) {
    const platform::utf8_sequence sequence = platform::read_utf8_sequence(link);
    const std::size_t length = sequence.length == 0 ? 1 : sequence.length;
    const char32_t code_point = sequence.length == 0
                                    ? escaped_byte_base + static_cast<unsigned char>(link[0])
                                    : sequence.code_point;
    const std::string_view bytes = link.substr(0, length);
    link.remove_prefix(length);

    if (code_point == U'\\' || code_point == static_cast<char32_t>(quote)) {
      literal += '\\';
      literal += static_cast<char>(code_point);
    } else if (code_point == U'\t') {
      literal += "\\t";
    } else if (code_point == U'\n') {
      literal += "\\n";
    } else if (code_point == U'\r') {
      literal += "\\r";
    } else if (is_printable(code_point)) {
      literal += bytes;
    } else {
      // Python's own escapes: the shortest of \xNN, \uNNNN and \UNNNNNNNN.
      platform::append_shortest_escape(literal, code_point);
    }
  }
  literal += quote;
  return literal;
}

std::string list_line(const std::vector<std::string>& links) {
  std::string line = "[";
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (i > 0) line += ", ";
    // The list is shown on screens that others see; links.ini keeps the
    // password.
    line += quoted_literal(platform::with_password_hidden(links[i]));
  }
  line += "]";
  return line;
}

}  // namespace kalvora
