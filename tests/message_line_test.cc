// Whatever a name or a reason holds, the line it goes into prints as one
// line, reads in the order it was written and stays short where it is cut.
#include "platform/text/message_line.h"

#include <gtest/gtest.h>

#include <QChar>

#include <string>

namespace kalvora::platform {
namespace {

// The list line judges characters by Qt's tables; every other line must
// escape the same format characters, or a name that the list line shows as
// "\u202e" would reverse the text of the next line.
TEST(one_line, EscapesTheFormatCharactersThatQtKnows) {
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const bool format = QChar::category(code) == QChar::Other_Format;
    ASSERT_EQ(is_format_character(code), format) << std::hex << static_cast<unsigned>(code);
  }
}

TEST(one_line, EscapesWhatWouldBreakOrReorderTheLine) {
  const struct {
    const char* what;
    std::string text;
    std::string line;
  } cases[] = {
      {"plain text", "setup.exe", "setup.exe"},
      {"letters beyond ASCII", "caf\u00e9 \u65e5\u672c", "caf\u00e9 \u65e5\u672c"},
      {"line breaks", "a\nb\r\tc", "a\\nb\\r\\tc"},
      {"a control character", "a\x1b[2Jb", "a\\x1b[2Jb"},
      {"a byte that is no UTF-8", "a\xff" "b", "a\\xffb"},
      {"a right-to-left override", "inv\u202efdp.exe", "inv\\u202efdp.exe"},
      {"a soft hyphen, as the list line writes it", "a\u00adb", "a\\xadb"},
      {"a zero-width joiner", "a\u200db", "a\\u200db"},
      {"an isolate", "\u2067x\u2069", "\\u2067x\\u2069"},
      {"a tag beyond the BMP", "a\U000e0041", "a\\U000e0041"},
      {"a no-break space, printable", "a\u00a0b", "a\u00a0b"},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line(c.text), c.line) << c.what;
}

// A cut keeps the line at the limit, the mark counted, and never splits a
// character or an escape.
TEST(one_line, CutsAtTheLimitOnACharactersBoundary) {
  const struct {
    const char* what;
    std::string text;
    std::size_t most;
    std::string line;
  } cases[] = {
      {"shorter than the limit", "abc", 5, "abc"},
      {"exactly the limit", "abcde", 5, "abcde"},
      {"one more than the limit", "abcdef", 5, "abcd\u2026"},
      {"letters of two bytes count once", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 5,
       "\u00e9\u00e9\u00e9\u00e9\u2026"},
      {"an escape that would cross the limit goes whole", "ab\u202ecd", 5, "ab\u2026"},
      {"an escape that fits stays", "\u202eab", 8, "\\u202eab"},
      {"bytes that are no UTF-8", "\xff\xff\xff", 9, "\\xff\\xff\u2026"},
      {"a limit of one", "ab", 1, "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line(c.text, c.most), c.line) << c.what;
}

}  // namespace
}  // namespace kalvora::platform
