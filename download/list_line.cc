#include "download/list_line.h"

#include <QChar>

namespace kalvora {
namespace {

// Bytes that are not valid UTF-8 become U+DC80..U+DCFF, as Python's
// "surrogateescape" does, so they print as \udcXX and stay visible.
constexpr char32_t escaped_byte_base = 0xDC00;

// Returns the length of the UTF-8 sequence that starts `text` and stores its
// code point, or returns 0 when the first byte does not start a valid one.
std::size_t decode_one(std::string_view text, char32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  std::size_t length;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, encoded surrogates and code points past U+10FFFF are not
  // UTF-8 even though their bytes have the right shape.
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF))
    return 0;
  return length;
}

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

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

void append_escape(std::string& out, char32_t code_point) {
  static constexpr char digits[] = "0123456789abcdef";
  int digit_count;
  if (code_point <= 0xFF) {
    out += "\\x", digit_count = 2;
  } else if (code_point <= 0xFFFF) {
    out += "\\u", digit_count = 4;
  } else {
    out += "\\U", digit_count = 8;
  }
  for (int shift = 4 * (digit_count - 1); shift >= 0; shift -= 4)
    out += digits[(code_point >> shift) & 0xF];
}

}  // namespace

std::string quoted_literal(std::string_view link) {
  const bool has_single = link.find('\'') != std::string_view::npos;
  const bool has_double = link.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';

  std::string literal(1, quote);
  while (!link.empty()) {
    char32_t code_point;
    std::size_t length = decode_one(link, code_point);
    if (length == 0) {
      code_point = escaped_byte_base + static_cast<unsigned char>(link[0]);
      length = 1;
    }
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
      append_utf8(literal, code_point);
    } else {
      append_escape(literal, code_point);
    }
  }
  return literal + quote;
}

std::string list_line(const std::vector<std::string>& links) {
  std::string line = "[";
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (i > 0) line += ", ";
    line += quoted_literal(links[i]);
  }
  return line + "]";
}

}  // namespace kalvora
