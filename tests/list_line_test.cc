#include "download/list_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalvora {
namespace {

struct literal_case {
  const char* what;
  std::string link;
  std::string expected;
};

// Each expected literal is what Python's repr() gives for the same text.
const literal_case literal_cases[] = {
    {"plain address", "https://example.com/a.exe", "'https://example.com/a.exe'"},
    {"single quote switches to double quotes", "it's", "\"it's\""},
    {"double quote kept in single quotes", "say \"hi\"", "'say \"hi\"'"},
    {"both quotes: single quote escaped", "both ' and \"", "'both \\' and \"'"},
    {"backslash doubled", "C:\\dir\\", "'C:\\\\dir\\\\'"},
    {"backslash in double quotes", "it's\\", "\"it's\\\\\""},
    {"tab, line feed, carriage return", "a\tb\nc\rd", "'a\\tb\\nc\\rd'"},
    {"no-break space", "no\u00a0break", "'no\\xa0break'"},
    {"null", std::string("x\0y", 3), "'x\\x00y'"},
    {"bell", "bell\a", "'bell\\x07'"},
    {"delete", "del\x7f", "'del\\x7f'"},
    {"C1 control", "nel\u0085", "'nel\\x85'"},
    {"soft hyphen (format)", "soft\u00adhyphen", "'soft\\xadhyphen'"},
    {"zero-width space (format)", "zero\u200bwidth", "'zero\\u200bwidth'"},
    {"byte order mark (format)", "\ufeffbom", "'\\ufeffbom'"},
    {"line separator", "line\u2028sep", "'line\\u2028sep'"},
    {"ideographic space", "wide\u3000space", "'wide\\u3000space'"},
    {"private use", "\ue000", "'\\ue000'"},
    {"unassigned", "\u0378", "'\\u0378'"},
    {"emoji beyond the BMP printed", "\U0001F600", "'\U0001F600'"},
    {"plane-15 private use", "\U000F0000", "'\\U000f0000'"},
    {"accented letters unchanged", "café naïve Ångström", "'café naïve Ångström'"},
    {"ordinary blank unchanged", "a b", "'a b'"},
    {"invalid byte escaped as a surrogate", "a\xff" "b", "'a\\udcffb'"},
    {"truncated sequence", "\xe2\x82" "A", "'\\udce2\\udc82A'"},
    {"encoded surrogate is not UTF-8", "\xed\xa0\x80", "'\\udced\\udca0\\udc80'"},
    {"overlong slash is not UTF-8", "\xc0\xaf", "'\\udcc0\\udcaf'"},
};

TEST(QuotedLiteral, MatchesPythonRepr) {
  for (const literal_case& c : literal_cases)
    EXPECT_EQ(quoted_literal(c.link), c.expected) << c.what;
}

TEST(ListLine, JoinsQuotedLinksWithCommaAndBlank) {
  EXPECT_EQ(list_line({}), "[]");
  EXPECT_EQ(list_line({"a"}), "['a']");
  EXPECT_EQ(list_line({"https://x/1.exe", "it's", ""}),
            "['https://x/1.exe', \"it's\", '']");
}

}  // namespace
}  // namespace kalvora
