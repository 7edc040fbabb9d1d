// Any list of texts as the list line. The line is valid UTF-8, holds no
// control character, and a reader of the quoted form gives back the very
// texts, bytes that are not UTF-8 included, but for their passwords: what
// libcurl would send as a link's password reads back as "***", and nothing
// else of that link changed.
#include "download/list_line.h"
#include "fuzz/fuzz_support.h"
#include "platform/network/link_address.h"
#include "platform/network/link_sign_in.h"
#include "platform/text/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kalvora::fuzzing::require;

// Picks the length by range and puts six bits in each byte after the first: 0x20AC falls in the
// three-byte range and becomes E2 82 AC. The caller keeps `code_point` at or below 0x10FFFF, the
// most that the last branch is used for.
std::string utf8_of(char32_t code_point) {
  std::string out;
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
  return out;
}

// Reads exactly `count` lower-case digits and moves `at` past them: "e9" gives 14 * 16 + 9 = 233.
// Upper-case digits are refused. After a failure `at` may stand part-way through, so callers must
// give up on the line. Eight digits, the most asked for, just fill 32 bits.
std::optional<char32_t> hex_digits(std::string_view line, std::size_t& at, int count) {
  if (line.size() - at < static_cast<std::size_t>(count)) return std::nullopt;
  char32_t value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = line[at++];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

// One quoted literal from `at`; \udc80..\udcff stand for the byte they hide.
std::optional<std::string> read_literal(std::string_view line, std::size_t& at) {
  // Either quote may open a literal, but only the same one closes it, so the other can stand
  // inside unescaped.
  if (at >= line.size() || (line[at] != '\'' && line[at] != '"')) return std::nullopt;
  const char quote = line[at++];
  std::string text;
  while (at < line.size()) {
    const char c = line[at++];
    if (c == quote) return text;
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and be
    // taken for a control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (at >= line.size()) return std::nullopt;
    const char escape = line[at++];
    std::optional<char32_t> code_point;
    // The one-character escapes go straight on with the while loop; only the numeric ones leave
    // the switch and reach the range check below.
    switch (escape) {
      case '\\': case '\'': case '"': text += escape; continue;
      case 't': text += '\t'; continue;
      case 'n': text += '\n'; continue;
      case 'r': text += '\r'; continue;
      case 'x': code_point = hex_digits(line, at, 2); break;
      case 'u': code_point = hex_digits(line, at, 4); break;
      case 'U': code_point = hex_digits(line, at, 8); break;
      default: return std::nullopt;
    }
    // Eight digits can spell more than Unicode's last code point, which utf8_of can't encode.
    if (!code_point || *code_point > 0x10FFFF) return std::nullopt;
    if (*code_point >= 0xDC80 && *code_point <= 0xDCFF)
      text += static_cast<char>(*code_point - 0xDC00);
    else
      text += utf8_of(*code_point);
  }
  return std::nullopt;
}

// Expects literals parted by exactly ", " between the brackets. In "['a', 'b']" `at` goes from 1
// to 4, over the separator to 6, then to 9, the closing bracket, where the list ends. A "]" inside
// a literal is consumed by read_literal and can't end the list early.
std::optional<std::vector<std::string>> read_list_line(std::string_view line) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  std::vector<std::string> texts;
  std::size_t at = 1;
  if (at == line.size() - 1) return texts;
  for (;;) {
    std::optional<std::string> text = read_literal(line, at);
    if (!text) return std::nullopt;
    texts.push_back(std::move(*text));
    if (at == line.size() - 1) return texts;
    // A literal that took in the final "]" leaves `at` at the line's size; substr then gives an
    // empty view, and the line is refused.
    if (line.substr(at, 2) != ", ") return std::nullopt;
    at += 2;
  }
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const kalvora::platform::utf8_sequence sequence = kalvora::platform::read_utf8_sequence(text);
    if (sequence.length == 0) return false;
    text.remove_prefix(sequence.length);
  }
  return true;
}

}  // namespace

// Splits the input into texts, each call of take_text removing at least one byte so that the loop
// ends: `a\xb` gives "a" and "b", and empty input gives the empty list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  while (!input.empty()) texts.push_back(kalvora::fuzzing::take_text(input));

  const std::string line = kalvora::list_line(texts);
  // Checked apart because read_literal copies bytes from 0x80 up without looking at their
  // encoding.
  require(is_valid_utf8(line), "the list line is not valid UTF-8");
  const std::optional<std::vector<std::string>> shown = read_list_line(line);
  require(shown && shown->size() == texts.size(), "the list line doesn't read back as a list");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    require((*shown)[i] == kalvora::platform::with_password_hidden(texts[i]),
            "the list line doesn't read back as the same texts");
    // The comparison above relies on with_password_hidden for what must be hidden; reading both
    // texts as addresses checks its result as well.
    const auto link = kalvora::platform::read_address(texts[i]).address;
    // Without an address or with no password or an empty one, there is nothing that "***" would
    // have to replace.
    if (!link || !link->password || link->password->empty()) continue;
    const auto shown_link = kalvora::platform::read_address((*shown)[i]).address;
    require(shown_link && shown_link->password == "***",
            "a password that libcurl would send shows in the list line");
    require(shown_link->without_user_info == link->without_user_info &&
                shown_link->host == link->host && shown_link->path == link->path,
            "hiding a link's password changed more of it");
  }
  return 0;
}
