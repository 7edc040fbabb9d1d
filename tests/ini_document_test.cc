#include "links/ini_document.h"

#include <gtest/gtest.h>

#include <string>

#include "links/link_file_error.h"

namespace kalvora {
namespace {

// "[name]key=value;..." for DEFAULT (when it has entries) and each section.
std::string describe(const ini_document& document) {
  QString text;
  const auto describe_section = [&](const ini_section& section) {
    text += u'[' + section.name + u']';
    for (const ini_entry& entry : section.entries) text += entry.key + u'=' + entry.value + u';';
  };
  if (!document.defaults.entries.empty()) describe_section(document.defaults);
  for (const ini_section& section : document.sections) describe_section(section);
  return text.toStdString();
}

ini_document parse(const std::string& text) {
  return parse_ini(QString::fromStdString(text), "links.ini");
}

TEST(IniDocument, ReadsTheDialect) {
  static const struct {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"entries in order", "[links]\n1 = a\n2=b\n", "[links]1=a;2=b;"},
      {"first '=' or ':' separates", "[s]\na: b = c\nd = e: f\n", "[s]a=b = c;d=e: f;"},
      {"key lower case, blanks around separator",
       "[s]\n  KEY  Name \t=  v  \n\xC3\x84Z = x\n", "[s]key  name=v;\xC3\xA4z=x;"},
      {"Unicode white space trimmed", "[s]\nk =\xC2\xA0\tv\xE2\x80\x83\n", "[s]k=v;"},
      {"no value", "[s]\nk =\nj:", "[s]k=;j=;"},
      {"section name between first '[' and last ']', exact",
       "[ links ]\n[Links] trailing\n[a]b] # c\n[]]\n", "[ links ][Links][a]b][]]"},
      {"'[]' alone is no section name", "[s]\n[] = x\n", "[s][]=x;"},
      {"LF, CR LF and lone CR", "[s]\r\na = 1\rb = 2\nc = 3", "[s]a=1;b=2;c=3;"},
      {"deeper lines continue, whatever they look like",
       "[s]\nk = one\n  two\n\t[not a section]\n  x = y\nk2 = v\n",
       "[s]k=one\ntwo\n[not a section]\nx = y;k2=v;"},
      {"depth is the key line's", "[s]\n  a = 1\n b = 2\n  c\n", "[s]a=1;b=2\nc;"},
      {"no continuation right after a section line", "[s]\n  k = v\n", "[s]k=v;"},
      {"empty lines kept only before a continuation",
       "[s]\nk = a\n\n \t\n  b\n\n\nk2 = c\n\n", "[s]k=a\n\n\nb;k2=c;"},
      {"empty first line of a value", "[s]\nk =\n  b\n", "[s]k=\nb;"},
      {"comment lines, also inside a value",
       "# top\n; top\n[s]\nk = a # kept; too\n  # gone\n\t; gone\n  b\n;k2 = x\n",
       "[s]k=a # kept; too\nb;"},
      {"DEFAULT apart, same key in two sections",
       "[links]\nk = a\n[DEFAULT]\nx = y\n[other]\nk = b\n[empty]\n",
       "[DEFAULT]x=y;[links]k=a;[other]k=b;[empty]"},
      {"empty file", "", ""},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const ini_document document = parse(test_case.text);
    EXPECT_EQ(describe(document), test_case.expected);
    const QString written = write_ini(document, u"\n");
    EXPECT_EQ(describe(parse_ini(written, "links.ini")), test_case.expected)
        << "after writing:\n" << written.toStdString();
  }
}

TEST(IniDocument, RefusesTextThatDoesNotParse) {
  static const struct {
    const char* name;
    const char* text;
    const char* expected_message;
  } cases[] = {
      {"entry before the first section", "k = v\n[s]\n",
       "links.ini, line 1: entry before the first section line"},
      {"section twice", "[s]\n[t]\n[s]\n", "links.ini, line 3: section 's' occurs twice"},
      {"DEFAULT twice", "[DEFAULT]\n[DEFAULT]\n",
       "links.ini, line 2: section 'DEFAULT' occurs twice"},
      {"key twice in any letter case", "[s]\nK = 1\n  more\nk = 2\n",
       "links.ini, line 4: key 'k' occurs twice in section 's'"},
      {"line of no kind", "[s]\nk = v\njust text\n",
       "links.ini, line 3: neither a section line, an entry, a comment nor a continuation"},
      {"unclosed section line", "[s]\n[t\n",
       "links.ini, line 2: neither a section line, an entry, a comment nor a continuation"},
      {"entry without a key", "[s]\n = v\n", "links.ini, line 2: entry without a key"},
      {"lines counted across CR LF and CR", "[s]\r\na=1\rb=2\r\n\r\nbad\n",
       "links.ini, line 5: neither a section line, an entry, a comment nor a continuation"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    try {
      parse(test_case.text);
      ADD_FAILURE() << "parsed";
    } catch (const link_file_error& error) {
      EXPECT_STREQ(error.what(), test_case.expected_message);
    }
  }
}

TEST(IniDocument, WritesTheLayout) {
  ini_document document;
  document.sections.push_back({"Hand Made", {{"key", "v"}}});
  document.sections.push_back({"empty", {}});
  document.sections.push_back(
      {"links", {{"1", "a\nb\r\nc\rd"}, {"2", ""}, {"3", "x\n\ny"}}});
  EXPECT_EQ(write_ini(document, u"\r\n").toStdString(),
            "[Hand Made]\r\nkey = v\r\n\r\n"
            "[empty]\r\n\r\n"
            "[links]\r\n1 = a\r\n\tb\r\n\tc\r\n\td\r\n2 = \r\n3 = x\r\n\t\r\n\ty\r\n\r\n");

  document.defaults.entries.push_back({"host", "example.org"});
  EXPECT_EQ(write_ini(document, u"\n").toStdString(),
            "[DEFAULT]\nhost = example.org\n\n[Hand Made]\nkey = v\n\n[empty]\n\n"
            "[links]\n1 = a\n\tb\n\tc\n\td\n2 = \n3 = x\n\t\n\ty\n\n");
}

TEST(IniDocument, InheritsDefaultEntriesFirst) {
  const ini_document document =
      parse("[DEFAULT]\nb = 2\na = 1\nc = 3\n[links]\nz = 26\na = own\ny = 25\n");
  std::string order;
  for (const ini_entry& entry : entries_with_defaults(document, document.sections[0]))
    order += (entry.key + u'=' + entry.value + u';').toStdString();
  EXPECT_EQ(order, "b=2;a=own;c=3;z=26;y=25;");
}

}  // namespace
}  // namespace kalvora
