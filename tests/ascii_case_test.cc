#include "platform/text/ascii_case.h"

#include <gtest/gtest.h>

namespace kalvora::platform {
namespace {

// Only A to Z change: bytes of UTF-8 sequences and the letters that some
// locales fold differently (the Turkish dotted I) stay as they are, so a
// name compares the same on every user's system.
TEST(AsciiCase, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(ascii_lower("SETUP.EXE @[Z]"), "setup.exe @[z]");
  EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\x89 \xC4\xB0"), "\xC3\x89t\xC3\x89 \xC4\xB0");

  static const struct {
    const char* text;
    const char* part;
    bool equal;
    bool starts;
    bool ends;
  } cases[] = {
      {"Setup.EXE", "setup.exe", true, true, true},
      {"setup.exe", ".EXE", false, false, true},
      {"Content-Length: 5", "content-length:", false, true, false},
      {"\xC3\x89.zip", "\xC3\xA9.zip", false, false, false},
      {"exe", ".exe", false, false, false},
      {"", "", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.part);
    EXPECT_EQ(equal_ignoring_ascii_case(c.text, c.part), c.equal);
    EXPECT_EQ(starts_with_ignoring_ascii_case(c.text, c.part), c.starts);
    EXPECT_EQ(ends_with_ignoring_ascii_case(c.text, c.part), c.ends);
  }
}

}  // namespace
}  // namespace kalvora::platform
