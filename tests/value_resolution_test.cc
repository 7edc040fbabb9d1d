#include "links/value_resolution.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "links/link_file_error.h"
#include "tests/support/nested_references.h"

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

// Each refusal names the line of the key that was read, also where the fault
// lies in a value it refers to, and a stray '%' says how to write one.
TEST(ValueResolution, RefusesBadPercentSignsNamingTheLine) {
  static const struct {
    const char* key;
    int line;
    const char* reason;
  } cases[] = {
      {"c1", 14, "references nest more than 10 deep"},
      {"self", 25, "references nest more than 10 deep"},
      {"lone", 26, "a '%' that is neither '%%' nor '%(name)s' in '50%'"},
      {"trailing", 27, "a '%' that is neither '%%' nor '%(name)s' in '50%%%'"},
      {"other letter", 28, "a '%' that is neither '%%' nor '%(name)s' in '%d'"},
      {"unclosed", 29, "a '%' that is neither '%%' nor '%(name)s' in '%(host'"},
      {"empty name", 30, "a '%' that is neither '%%' nor '%(name)s' in '%()s'"},
      {"no s", 31, "a '%' that is neither '%%' nor '%(name)s' in '%(host)d'"},
      {"missing", 32, "refers to 'nowhere', which is neither in section 'links' nor in DEFAULT"},
      {"bad below", 33, "a '%' that is neither '%%' nor '%(name)s' in '50%'"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.key);
    const std::string reason = test_case.reason;
    const std::string advice = reason.starts_with("a '%'") ? "; write a '%' in a link as '%%'" : "";
    try {
      resolve(test_case.key);
      ADD_FAILURE() << "resolved";
    } catch (const link_file_error& error) {
      EXPECT_EQ(std::string(error.what()),
                "links.ini, line " + std::to_string(test_case.line) + ": key '" + test_case.key +
                    "' in section 'links': " + reason + advice);
    }
  }
}

// One resolver keeps what it resolved for the entries after: a value
// resolved from a shallow place still counts its whole chain from a deeper
// one, as a fresh resolver counts it.
TEST(ValueResolution, AValueResolvedBeforeCountsItsChainFromWhereItIsReferred) {
  const ini_document document = parse_ini(
      QString::fromUtf8(document_text) + "via c2 = %(c2)s\nvia c3 = %(c3)s\n", "links.ini");
  const ini_section& links = document.sections.at(0);
  const auto entry = [&](const char* key) -> const ini_entry& {
    for (const ini_entry& found : links.entries)
      if (found.key == QString::fromUtf8(key)) return found;
    throw std::logic_error("no such key in the test document");
  };
  static const struct {
    const char* key;
    bool resolves;
  } order[] = {{"c2", true}, {"via c2", false}, {"via c3", true}, {"c1", false}, {"c3", true}};
  value_resolver shared(document, links, "links.ini");
  for (const auto& step : order) {
    SCOPED_TRACE(step.key);
    for (const bool fresh : {false, true}) {
      SCOPED_TRACE(fresh ? "fresh resolver" : "one resolver for all");
      value_resolver own(document, links, "links.ini");
      value_resolver& resolver = fresh ? own : shared;
      try {
        EXPECT_EQ(resolver.resolve(entry(step.key)).toStdString(), "end%");
        EXPECT_TRUE(step.resolves);
      } catch (const link_file_error& error) {
        EXPECT_FALSE(step.resolves) << error.what();
        EXPECT_TRUE(std::string(error.what()).ends_with("references nest more than 10 deep"))
            << error.what();
      }
    }
  }
}

// Ten values deep, each of ten references to the one below: it stands for
// ten thousand million copies of the last, in a file of about 700 bytes.
std::string ten_deep_of_ten(const char* last) {
  std::string text = std::string("[links]\nb0 = ") + last + "\n";
  for (int level = 1; level <= 9; ++level)
    text += "b" + std::to_string(level) + " = " +
            testing::references("b" + std::to_string(level - 1), 10) + "\n";
  return text + "top = %(b9)s\n";
}

// A value that its references make longer than 64 KiB is refused before its
// text is made, beside the longest one that is read; the length is that of
// the link in UTF-8, and a long link that refers to nothing is no expansion.
TEST(ValueResolution, AValueThatReferencesMakeLongerThan64KiBIsRefused) {
  std::string letters;
  for (int index = 0; index < 16384; ++index) letters += "\xC3\xA9";  // é, two bytes
  const std::string k3 = testing::sixty_four_kibibytes_in_k3();
  static const std::string over_message =
      "key 'top' in section 'links': its references make it longer than 64 KiB";
  const struct {
    const char* name;
    std::string file;
    std::optional<std::size_t> expected_size;  // nothing: refused
  } cases[] = {
      {"64 KiB through references, the bound itself", k3 + "top = %(k3)s\n", 65536},
      {"one byte more after the references", k3 + "top = %(k3)sb\n", std::nullopt},
      {"one byte more before them", k3 + "top = b%(k3)s\n", std::nullopt},
      {"one byte more, escaped", k3 + "top = %(k3)s%%\n", std::nullopt},
      {"one byte more, deep in a reference", k3 + "k4 = %(k3)s%(k0)s\ntop = %(k4)s\n",
       std::nullopt},
      {"64 KiB of two-byte letters", "[links]\nu = " + letters + "\ntop = %(u)s%(u)s\n", 65536},
      {"one two-byte letter more", "[links]\nu = " + letters + "\ntop = %(u)s%(u)s\xC3\xA9\n",
       std::nullopt},
      {"ten deep of ten references each", ten_deep_of_ten("abcdefghij"), std::nullopt},
      {"ten deep of ten references to an empty value", ten_deep_of_ten(""), 0},
      {"a long link that refers to nothing",
       "[links]\ntop = " + std::string(100000, 'a') + "%%\n", 100001},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const ini_document document = parse_ini(QString::fromStdString(test_case.file), "links.ini");
    const ini_section& links = document.sections.at(0);
    const ini_entry& top = links.entries.back();
    try {
      const QString text = resolve_value(document, links, top, "links.ini");
      EXPECT_EQ(static_cast<std::size_t>(text.toUtf8().size()), test_case.expected_size);
    } catch (const oversized_value& error) {
      EXPECT_EQ(test_case.expected_size, std::nullopt) << error.what();
      EXPECT_EQ(std::string(error.what()),
                "links.ini, line " + std::to_string(top.line) + ": " + over_message);
    }
  }
}

// All the references that one reading follows bring in at most 16 MiB: 256
// links of 64 KiB each are read, one more is refused at its key.
TEST(ValueResolution, ReferencesBringInAtMost16MiBForAllTheLinks) {
  for (const int links_count : {256, 257}) {
    SCOPED_TRACE(std::to_string(links_count) + " links of 64 KiB");
    std::string file = "[links]\nbase = " + std::string(65536, 'a') + "\n";
    for (int number = 1; number <= links_count; ++number)
      file += std::to_string(number) + " = %(base)s\n";
    const ini_document document = parse_ini(QString::fromStdString(file), "links.ini");
    const ini_section& links = document.sections.at(0);
    value_resolver resolver(document, links, "links.ini");
    std::size_t resolved = 0;
    try {
      for (std::size_t index = 1; index < links.entries.size(); ++index) {
        EXPECT_EQ(resolver.resolve(links.entries[index]).size(), 65536);
        ++resolved;
      }
      EXPECT_EQ(links_count, 256);
    } catch (const oversized_value& error) {
      EXPECT_EQ(links_count, 257);
      EXPECT_EQ(resolved, 256u);
      EXPECT_EQ(std::string(error.what()),
                "links.ini, line 259: key '257' in section 'links': its references, with those "
                "of the values read before it, bring in more than 16 MiB");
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
