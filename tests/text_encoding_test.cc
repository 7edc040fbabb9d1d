#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace kalvora {
namespace {

TEST(TextEncoding, WellFormedTextRoundTrips) {
  static const char* const cases[] = {
      "", "plain ascii\r\n", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9D\x84\x9E clef",
      "\xF4\x8F\xBF\xBF", "\xEF\xBB\xBF[links]",
  };
  for (const std::string bytes : cases) {
    SCOPED_TRACE(bytes);
    const platform::decoded_text decoded = platform::decode_file_text(bytes);
    EXPECT_FALSE(decoded.first_invalid_byte.has_value());
    EXPECT_EQ(platform::encode_file_text(decoded.text), bytes);
  }
}

TEST(TextEncoding, NamesTheFirstInvalidByte) {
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
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const platform::decoded_text decoded = platform::decode_file_text(test_case.bytes);
    EXPECT_EQ(decoded.first_invalid_byte, test_case.offset);
    EXPECT_TRUE(decoded.text.isEmpty());
  }
}

TEST(TextEncoding, RefusesTextWithALoneSurrogate) {
  for (const QString& text : {QString(QChar(0xD800)), QStringLiteral("a") + QChar(0xDC00) + u'b'}) {
    EXPECT_FALSE(platform::encode_file_text(text).has_value());
  }
}

}  // namespace
}  // namespace kalvora
