/*
 * Drives encode_file_text and decode_file_text through tables of UTF-16 text and file bytes. Tests
 * whose expected results depend on the encoding first ask file_code_page and skip where their
 * cases don't apply, so one run exercises only part of the tables. Accepted text must survive
 * encoding and decoding unchanged; refused input shows as an empty optional from encoding, or as a
 * byte offset with no text from decoding.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/text_encoding.h"
#include "tests/support/file_code_page.h"

namespace kalvora {
namespace {

// Each text as UTF-8 and as code page 1252 stores it; nothing where 1252
// has no such character.
TEST(TextEncoding, WellFormedTextRoundTrips) {
  // The row starting with U+FEFF expects that character back from decoding, so a leading
  // byte-order mark counts as text and must not be stripped.
  static const struct {
    const char16_t* text;
    const char* utf8;
    std::optional<std::string> windows_1252;
  } cases[] = {
      {u"", "", ""},
      {u"plain ascii\r\n", "plain ascii\r\n", "plain ascii\r\n"},
      {u"caf\u00E9", "caf\xC3\xA9", "caf\xE9"},
      {u"\u20AC 5", "\xE2\x82\xAC 5", "\x80 5"},
      {u"\U0001D11E clef", "\xF0\x9D\x84\x9E clef", std::nullopt},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF", std::nullopt},
      {u"\uFEFF[links]", "\xEF\xBB\xBF[links]", std::nullopt},
      {u"\u0142", "\xC5\x82", std::nullopt},
      {u"https://example.org/caf\u00E9/\U0001D11E/setup.exe",
       "https://example.org/caf\xC3\xA9/\xF0\x9D\x84\x9E/setup.exe", std::nullopt},
  };
  const unsigned code_page = testing::file_code_page();
  if (code_page != testing::utf8_code_page && code_page != testing::windows_1252)
    GTEST_SKIP() << "the cases are for UTF-8 and code page 1252, not " << code_page;
  for (const auto& test_case : cases) {
    const std::u16string text = test_case.text;
    SCOPED_TRACE(test_case.utf8);
    // Only the 1252 column can be empty; under UTF-8 every row has bytes and goes through both
    // directions.
    const std::optional<std::string> bytes =
        code_page == testing::windows_1252 ? test_case.windows_1252 : test_case.utf8;
    EXPECT_EQ(platform::encode_file_text(text), bytes);
    // With no bytes to decode, the refusal by encode_file_text just compared is the row's whole
    // check.
    if (!bytes) continue;
    const platform::decoded_text decoded = platform::decode_file_text(*bytes);
    EXPECT_FALSE(decoded.first_invalid_byte.has_value());
    EXPECT_EQ(decoded.text, text);
  }
}

TEST(TextEncoding, NamesTheFirstInvalidByte) {
  if (testing::file_code_page() != testing::utf8_code_page)
    GTEST_SKIP() << "text files are in code page " << testing::file_code_page()
                 << ", not UTF-8";
  // The offset counts from zero to the start of the faulty sequence, not to the byte that exposes
  // it: in E2 28 A1 the 28 breaks the sequence, yet the answer is 0.
  static const struct {
    const char* name;
    std::string bytes;
    std::size_t offset;
  } cases[] = {
      {"stray continuation byte", "ab\x80", 2},
      {"overlong slash", "a\xC0\xAF", 1},
      {"lead byte C1", "\xC1\xBF", 0},
      {"overlong three-byte form", "ab\xE0\x80\x80", 2},
      {"surrogate", "\xED\xA0\x80", 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"lead byte F5", "x\xF5\x80\x80\x80", 1},
      {"continuation missing mid-text", "\xE2\x28\xA1", 0},
      {"Latin-1 letter before a dot", "caf\xE9.txt", 3},
      {"sequence cut short at the end", "ok\xE2\x82", 2},
      {"byte FF after valid text", "\xC3\xA9\xFF", 2},
      {"UTF-16 byte-order mark", "\xFF\xFE[", 0},
      {"after sixteen ASCII bytes", "0123456789abcdef\x80", 16},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const platform::decoded_text decoded = platform::decode_file_text(test_case.bytes);
    EXPECT_EQ(decoded.first_invalid_byte, test_case.offset);
    // Valid text before the fault is dropped too: "ab" followed by 80 gives offset 2 and no "ab".
    EXPECT_TRUE(decoded.text.empty());
  }
}

// Windows' code page 1252 gives every byte a character, its five gaps
// included, so no file in it is refused for its bytes.
TEST(TextEncoding, EveryByteIsACharacterInCodePage1252) {
  if (testing::file_code_page() != testing::windows_1252)
    GTEST_SKIP() << "text files are in code page " << testing::file_code_page() << ", not 1252";
  std::string bytes;
  // Counting starts at 1, so byte b lands at index b - 1 and 80 is found at index 127.
  for (int byte = 1; byte < 256; ++byte) bytes += static_cast<char>(byte);
  const platform::decoded_text decoded = platform::decode_file_text(bytes);
  EXPECT_FALSE(decoded.first_invalid_byte.has_value());
  EXPECT_EQ(decoded.text.size(), 255u);
  EXPECT_EQ(decoded.text[0x80 - 1], u'\u20AC');
}

TEST(TextEncoding, RefusesTextWithALoneSurrogate) {
  static const struct {
    const char* what;
    std::u16string text;
  } cases[] = {
      {"a high surrogate alone", {char16_t{0xD800}}},
      {"a low surrogate between letters", {u'a', char16_t{0xDC00}, u'b'}},
      {"a high surrogate at the end", {u'a', u'b', char16_t{0xDBFF}}},
      {"a high surrogate before a pair", {char16_t{0xD800}, char16_t{0xD800}, char16_t{0xDC00}}},
      {"a low surrogate after sixteen letters", u"abcdefghijklmnop" + std::u16string{char16_t{0xDC00}}},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.what);
    EXPECT_FALSE(platform::encode_file_text(test_case.text).has_value());
  }
}

}  // namespace
}  // namespace kalvora
