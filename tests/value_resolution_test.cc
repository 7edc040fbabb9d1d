#include "links/value_resolution.h"

#include <gtest/gtest.h>

#include <string>

#include "links/link_file_error.h"

namespace kalvora {
namespace {

// c1 refers to c2 and so on up to c11, which holds an escaped "%": a chain of
// eleven values that each hold a "%" when read from c1, ten from c2.
const char document_text[] =
    "[DEFAULT]\n"
    "host = example.org\n"
    "Path = /d\n"
    "both = from default\n"
    "site = %(host)s%(path)s\n"
    "broken = 50%\n"
    "[links]\n"
    "both = from links\n"
    "plain = http://a/b#c;d\n"
    "escaped = 100%%25 %%%%\n"
    "reference = https://%(HOST)s%(path)s/x\n"
    "own first = %(both)s\n"
    "nested = %(site)s/%%\n"
    "c1 = %(c2)s\nc2 = %(c3)s\nc3 = %(c4)s\nc4 = %(c5)s\nc5 = %(c6)s\nc6 = %(c7)s\n"
    "c7 = %(c8)s\nc8 = %(c9)s\nc9 = %(c10)s\nc10 = %(c11)s\nc11 = end%%\n"
    "self = %(self)s\n"
    "lone = 50%\n"
    "trailing = 50%%%\n"
    "other letter = %d\n"
    "unclosed = %(host\n"
    "empty name = %()s\n"
    "no s = %(host)d\n"
    "missing = %(nowhere)s\n"
    "bad below = see %(broken)s\n";

std::string resolve(const char* key) {
  const ini_document document = parse_ini(QString::fromUtf8(document_text), "links.ini");
  const ini_section& links = document.sections.at(0);
  for (const ini_entry& entry : links.entries)
    if (entry.key == QString::fromUtf8(key))
      return resolve_value(document, links, entry, "links.ini").toStdString();
  throw std::logic_error("no such key in the test document");
}

TEST(ValueResolution, ResolvesEscapesAndReferences) {
  static const struct {
    const char* key;
    const char* expected;
  } cases[] = {
      {"plain", "http://a/b#c;d"},
      {"escaped", "100%25 %%"},
      {"reference", "https://example.org/d/x"},
      {"own first", "from links"},
      {"nested", "example.org/d/%"},
      {"c2", "end%"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.key);
    EXPECT_EQ(resolve(test_case.key), test_case.expected);
  }
}

TEST(ValueResolution, RefusesBadPercentSigns) {
  static const struct {
    const char* key;
    const char* expected_message;
  } cases[] = {
      {"c1", "links.ini: key 'c1' in section 'links': references nest more than 10 deep"},
      {"self", "links.ini: key 'self' in section 'links': references nest more than 10 deep"},
      {"lone", "links.ini: key 'lone' in section 'links': a '%' that is neither '%%' nor "
               "'%(name)s' in '50%'"},
      {"trailing", nullptr},
      {"other letter", nullptr},
      {"unclosed", nullptr},
      {"empty name", nullptr},
      {"no s", nullptr},
      {"missing", "links.ini: key 'missing' in section 'links': refers to 'nowhere', which "
                  "is neither in section 'links' nor in DEFAULT"},
      {"bad below", "links.ini: key 'bad below' in section 'links': a '%' that is neither "
                    "'%%' nor '%(name)s' in '50%'"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.key);
    try {
      resolve(test_case.key);
      ADD_FAILURE() << "resolved";
    } catch (const link_file_error& error) {
      const std::string message = error.what();
      if (test_case.expected_message != nullptr)
        EXPECT_EQ(message, test_case.expected_message);
      else
        EXPECT_EQ(message.rfind("links.ini: key '" + std::string(test_case.key) + "'", 0), 0u)
            << message;
    }
  }
}

TEST(ValueResolution, EscapedTextReadsBackAsItWas) {
  for (const char* text : {"", "%", "%%", "%(host)s", "a%2Fb%", "100 % sure"}) {
    SCOPED_TRACE(text);
    ini_document document;
    document.sections.push_back({"links", {{"1", escape_percent(QString::fromUtf8(text))}}});
    const ini_section& links = document.sections[0];
    EXPECT_EQ(resolve_value(document, links, links.entries[0], "links.ini").toStdString(),
              text);
  }
}

}  // namespace
}  // namespace kalvora
