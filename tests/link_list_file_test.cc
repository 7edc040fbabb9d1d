#include "links/link_list_file.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "links/file_rewrite.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "platform/text/system_message.h"
#include "platform/text/text_encoding.h"
#include "tests/support/file_code_page.h"
#include "tests/support/file_contents.h"
#include "tests/support/full_disk.h"
#include "tests/support/line_endings.h"
#include "tests/support/nested_references.h"
#include "tests/support/temporary_folder.h"

namespace kalvora {
namespace {

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string file_bytes(const std::filesystem::path& file) {
  return testing::read_bytes(file).value_or("");
}

using testing::folder_entries;

// `utf8` as a text file stores it here: unchanged in UTF-8, in code page
// 1252 by the Latin-1 part of it, which is all these cases use; nothing when
// 1252 can't hold it.
std::optional<std::string> stored(const std::string& utf8) {
  if (testing::file_code_page() != testing::windows_1252) return utf8;
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  for (const QChar character : text)
    if (character.unicode() > 0xFF || (character.unicode() >= 0x80 && character.unicode() < 0xA0))
      return std::nullopt;
  return text.toLatin1().toStdString();
}


TEST(LinkListFile, MissingFileReadsAsEmptyAndFirstLinkCreatesIt) {
  testing::temporary_folder folder;
  const std::filesystem::path links_ini = folder.path() / "links.ini";
  const link_list before = read_links(links_ini, platform::real_system());
  EXPECT_FALSE(before.section_found);
  EXPECT_TRUE(before.links.empty());

  append_link(links_ini, "https://example.org/setup.exe", platform::real_system());
  EXPECT_EQ(file_bytes(links_ini),
            testing::with_line_endings("[links]\n1 = https://example.org/setup.exe\n\n"));
  const link_list after = read_links(links_ini, platform::real_system());
  EXPECT_TRUE(after.section_found);
  EXPECT_EQ(after.links, std::vector<std::string>{"https://example.org/setup.exe"});
}

TEST(LinkListFile, AppendsAndReadsBack) {
  static const struct {
    const char* name;
    std::optional<std::string> file;
    const char* link;
    const char* expected_file;
    std::optional<std::vector<std::string>> expected_links;
  } cases[] = {
      {"percent doubled, read back as typed", std::nullopt, "http://x/a%20b%",
       "[links]\n1 = http://x/a%%20b%%\n\n", {{"http://x/a%20b%"}}},
      {"empty link", std::nullopt, "", "[links]\n1 = \n\n", {{""}}},
      {"blanks written, gone on reading", "[links]\n1 = a\n", " \tb\xC2\xA0",
       "[links]\n1 = a\n2 =  \tb\xC2\xA0\n\n", {{"a", "b"}}},
      {"blanks gone from the file at the next append", "[links]\n1 =  \tb\xC2\xA0\n", "c",
       "[links]\n1 = b\n2 = c\n\n", {{"b", "c"}}},
      {"'#' and ';' kept", std::nullopt, "http://x/#frag;y", "[links]\n1 = http://x/#frag;y\n\n",
       {{"http://x/#frag;y"}}},
      {"non-ASCII link", std::nullopt, "http://\xC3\xBC.example/\xC5\x82",
       "[links]\n1 = http://\xC3\xBC.example/\xC5\x82\n\n", {{"http://\xC3\xBC.example/\xC5\x82"}}},
      {"comments dropped, hand-made section kept in lower case",
       "# mine\n[links]\n1 = a ; not a comment\n[Extra]\nKey = V\n", "b",
       "[links]\n1 = a ; not a comment\n2 = b\n\n[Extra]\nkey = V\n\n",
       {{"a ; not a comment", "b"}}},
      {"section added after the others, numbered from 1", "[other]\nx = 1\n[Links]\n", "a",
       "[other]\nx = 1\n\n[Links]\n\n[links]\n1 = a\n\n", {{"a"}}},
      {"single '%' by hand written back unchanged", "[links]\n1 = 50%\n", "b",
       "[links]\n1 = 50%\n2 = b\n\n", std::nullopt},
      {"references written back raw, resolved on reading",
       "[links]\n1 = http://%(Host)s/%%41\n[DEFAULT]\nhost = h\n", "x",
       "[DEFAULT]\nhost = h\n\n[links]\n1 = http://%(Host)s/%%41\n3 = x\n\n",
       {{"h", "http://h/%41", "x"}}},
      {"empty DEFAULT left out, empty sections kept", "[DEFAULT]\n[e]\n[links]\n", "a",
       "[e]\n\n[links]\n1 = a\n\n", {{"a"}}},
      {"lines of a value behind a tab", "[links]\n1 = a\n   b\n\n  c\n\n", "d",
       "[links]\n1 = a\n\tb\n\t\n\tc\n2 = d\n\n", {{"a\nb\n\nc", "d"}}},
      {"line breaks in a new link", std::nullopt, "a\r\nb\rc\n\nd",
       "[links]\n1 = a\n\tb\n\tc\n\t\n\td\n\n", {{"a\nb\nc\n\nd"}}},
      {"CR LF and CR read, platform line ending written", "[links]\r\n1 = a\r2 = b\r\n", "c",
       "[links]\n1 = a\n2 = b\n3 = c\n\n", {{"a", "b", "c"}}},
      {"a gap: the count lands on a number in use", "[links]\n1 = a\n3 = c\n", "d",
       "[links]\n1 = a\n3 = c\n4 = d\n\n", {{"a", "c", "d"}}},
      {"numbers from the count on in use", "[links]\n3 = c\n4 = d\n5 = e\n", "f",
       "[links]\n3 = c\n4 = d\n5 = e\n6 = f\n\n", {{"c", "d", "e", "f"}}},
      {"number taken by DEFAULT is in use", "[DEFAULT]\n1 = x\n", "a",
       "[DEFAULT]\n1 = x\n\n[links]\n2 = a\n\n", {{"x", "a"}}},
      {"a key both in DEFAULT and in the section counts once",
       "[DEFAULT]\n1 = x\n[links]\n1 = a\n", "b", "[DEFAULT]\n1 = x\n\n[links]\n1 = a\n2 = b\n\n",
       {{"a", "b"}}},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    testing::temporary_folder folder;
    const std::filesystem::path links_ini = folder.path() / "links.ini";
    if (test_case.file) write_file(links_ini, stored(*test_case.file).value());
    const std::optional<std::string> expected_file =
        stored(testing::with_line_endings(test_case.expected_file));
    if (!expected_file) {
      // Code page 1252 has no such character: the link is refused and the
      // file left as it was.
      EXPECT_THROW(append_link(links_ini, test_case.link, platform::real_system()),
                   link_file_error);
      EXPECT_EQ(file_bytes(links_ini), test_case.file ? *stored(*test_case.file) : "");
      continue;
    }
    append_link(links_ini, test_case.link, platform::real_system());
    EXPECT_EQ(file_bytes(links_ini), *expected_file);
    if (test_case.expected_links) {
      const link_list list = read_links(links_ini, platform::real_system());
      EXPECT_TRUE(list.section_found);
      EXPECT_EQ(list.links, *test_case.expected_links);
    }
  }
}

TEST(LinkListFile, ReadsSectionLinksWithInheritedEntriesFirst) {
  static const struct {
    const char* name;
    const char* file;
    bool section_found;
    std::vector<std::string> links;
  } cases[] = {
      {"DEFAULT's order, section's value", "[DEFAULT]\nb = 2\nA = 1\n[links]\nz = 26\na = own\n",
       true, {"2", "own", "26"}},
      {"empty section", "[links]\n", true, {}},
      {"DEFAULT without section links", "[DEFAULT]\n1 = x\n", false, {}},
      {"names compared exactly", "[Links]\n1 = a\n[ links ]\n2 = b\n", false, {}},
      {"empty file", "", false, {}},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    testing::temporary_folder folder;
    const std::filesystem::path links_ini = folder.path() / "links.ini";
    write_file(links_ini, test_case.file);
    const link_list list = read_links(links_ini, platform::real_system());
    EXPECT_EQ(list.section_found, test_case.section_found);
    EXPECT_EQ(list.links, test_case.links);
  }
}

TEST(LinkListFile, RefusesAFileThatDoesNotParseAndLeavesIt) {
  // Two are refused for bytes that UTF-8 doesn't allow; in code page 1252
  // every byte is a character and those files read as text.
  const std::string encoding = platform::file_text_encoding_name();
  const std::string save_advice = "; save the file in " + encoding;
  const std::string mark_advice =
      "links.ini, line 1: begins with a byte-order mark, which this file must not have; save it "
      "in " + encoding + " without a byte-order mark";
  const struct {
    const char* name;
    std::string file;
    std::string message_start;
    bool utf8_only = false;
  } cases[] = {
      {"entry before the first section", "1 = a\n[links]\n", "links.ini, line 1: "},
      {"section twice", "[links]\n1 = a\n[links]\n", "links.ini, line 3: "},
      {"key twice", "[links]\n1 = a\n1 = b\n", "links.ini, line 3: "},
      {"line of no kind", "[links]\r\n1 = a\r\ngarbage\r\n", "links.ini, line 3: "},
      {"invalid byte", "[links]\n1 = a\r2 = \xFF\n",
       "links.ini, line 3: byte 0xFF at offset 18 is not valid in " + encoding + save_advice,
       true},
      // Saved in Latin-1: the accented letter starts a sequence that the dot
      // after it breaks, and the letter is what the user must find.
      {"Latin-1 text", "[links]\n1 = caf\xE9.txt\n",
       "links.ini, line 2: byte 0xE9 at offset 15 is not valid in " + encoding + save_advice,
       true},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[links]\n1 = a\n", mark_advice},
      {"UTF-16 byte-order mark", std::string("\xFF\xFE[\x00", 4), mark_advice},
  };
  const bool utf8_files = testing::file_code_page() == testing::utf8_code_page;
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    if (test_case.utf8_only && !utf8_files) continue;
    testing::temporary_folder folder;
    const std::filesystem::path links_ini = folder.path() / "links.ini";
    write_file(links_ini, test_case.file);
    for (const bool appending : {true, false}) {
      SCOPED_TRACE(appending ? "append_link" : "read_links");
      try {
        if (appending)
          append_link(links_ini, "new", platform::real_system());
        else
          read_links(links_ini, platform::real_system());
        ADD_FAILURE() << "no error";
      } catch (const link_file_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind(test_case.message_start, 0), 0u)
            << error.what();
        EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
      }
      EXPECT_EQ(file_bytes(links_ini), test_case.file);
      EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"links.ini"});
    }
  }
}

// Each refusal names the line of the key, counted as a text editor counts
// it: comments, empty lines and a value's further lines before it count, and
// so does every line ending, LF, CR LF or a lone CR. A stray '%' (a link
// pasted from a browser) says how to write one.
TEST(LinkListFile, ReadingRefusesABadPercentNamingTheLine) {
  const std::string pasted =
      "# my installers\n"
      "[links]\n"
      "1 = https://example.org/a.exe\n"
      "    https://example.org/continued\n"
      "; from the vendor's page:\n"
      "\n"
      "2 = https://example.org/My%20Setup.exe\n";
  const std::string pasted_line =
      "links.ini, line 7: key '2' in section 'links': a '%' that is neither '%%' nor '%(name)s' "
      "in 'https://example.org/My%20Setup.exe'; write a '%' in a link as '%%'";
  const auto with_ending = [&](const char* ending) {
    return QString::fromStdString(pasted).replace(u'\n', QString::fromLatin1(ending)).toStdString();
  };
  const struct {
    const char* name;
    std::string file;
    const char* stored_line;
    std::string message;
  } cases[] = {
      {"a lone '%'", "[links]\n1 = a\n2 = 50%\n", "2 = 50%",
       "links.ini, line 3: key '2' in section 'links': a '%' that is neither '%%' nor '%(name)s' "
       "in '50%'; write a '%' in a link as '%%'"},
      {"a pasted link after comments and a further line", pasted, "My%20Setup.exe", pasted_line},
      {"the same in CR LF", with_ending("\r\n"), "My%20Setup.exe", pasted_line},
      {"the same in lone CRs", with_ending("\r"), "My%20Setup.exe", pasted_line},
      {"the same escaped, its neighbour",
       QString::fromStdString(pasted).replace("%20", "%%20").toStdString(), "My%%20Setup.exe", ""},
      {"a missing key", "[links]\n1 = %(Host)s\n", "1 = %(Host)s",
       "links.ini, line 2: key '1' in section 'links': refers to 'host', which is neither in "
       "section 'links' nor in DEFAULT"},
      {"a key of DEFAULT's given its own value, named at its own line",
       "[DEFAULT]\n1 = a\n[links]\n1 = 50%\n", "1 = 50%",
       "links.ini, line 4: key '1' in section 'links': a '%' that is neither '%%' nor '%(name)s' "
       "in '50%'; write a '%' in a link as '%%'"},
      {"a loop through DEFAULT, named at DEFAULT's line",
       "[DEFAULT]\nloop = %(1)s\n[links]\n1 = %(loop)s\n", "loop = %(1)s",
       "links.ini, line 2: key 'loop' in section 'links': references nest more than 10 deep"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    if (test_case.message.empty()) {
      testing::temporary_folder folder;
      write_file(folder.path() / "links.ini", test_case.file);
      EXPECT_EQ(read_links(folder.path() / "links.ini", platform::real_system()).links,
                (std::vector<std::string>{
                    "https://example.org/a.exe\nhttps://example.org/continued",
                    "https://example.org/My%20Setup.exe"}));
      continue;
    }
    testing::temporary_folder folder;
    const std::filesystem::path links_ini = folder.path() / "links.ini";
    write_file(links_ini, test_case.file);
    try {
      read_links(links_ini, platform::real_system());
      ADD_FAILURE() << "no error";
    } catch (const link_file_error& error) {
      EXPECT_EQ(std::string(error.what()), test_case.message);
    }
    append_link(links_ini, "x", platform::real_system());
    EXPECT_NE(file_bytes(links_ini).find(test_case.stored_line), std::string::npos) << file_bytes(links_ini);
  }
}

// Found by fuzzing: without section "links" a file reads whatever DEFAULT
// holds, but the section that the append makes inherits DEFAULT's entries.
TEST(LinkListFile, AppendThatWouldMakeTheListUnreadableIsRefused) {
  static const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"[DEFAULT]\nbase = %(m\n",
       "links.ini, line 2: key 'base' in section 'links': a '%' that is neither '%%' nor "
       "'%(name)s' in '%(m'; write a '%' in a link as '%%'; the link is not added, and the file "
       "is left as it was"},
      {"[DEFAULT]\nbase = %(missing)s\n[other]\n",
       "links.ini, line 2: key 'base' in section 'links': refers to 'missing', which is neither "
       "in section 'links' nor in DEFAULT; the link is not added, and the file is left as it "
       "was"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.file);
    testing::temporary_folder folder;
    const std::filesystem::path links_ini = folder.path() / "links.ini";
    write_file(links_ini, test_case.file);
    EXPECT_FALSE(read_links(links_ini, platform::real_system()).section_found);
    try {
      append_link(links_ini, "https://example.com/a.exe", platform::real_system());
      ADD_FAILURE() << "no error";
    } catch (const link_file_error& error) {
      EXPECT_STREQ(error.what(), test_case.message);
    }
    EXPECT_EQ(file_bytes(links_ini), test_case.file);
  }
}

// A link list file that is there and can't be read (a file that another
// program holds or the user may not read) reads as empty, and an append is
// refused with the system's reason, leaving it as it was. A folder in its
// place is link_file_place_test's.
TEST(LinkListFile, UnreadableFileIsRefusedByAppendAndReadsAsEmpty) {
  testing::temporary_folder folder;
  const std::filesystem::path links_ini = folder.path() / "links.ini";
  const std::error_code refusal = std::make_error_code(std::errc::permission_denied);
  platform::system_calls system = platform::real_system();
  write_file(links_ini, "[links]\n1 = kept\n");
  system.read_file = [&refusal](const std::filesystem::path&, std::string&) { return refusal; };
  EXPECT_FALSE(read_links(links_ini, system).section_found);
  try {
    append_link(links_ini, "a", system);
    ADD_FAILURE() << "no error";
  } catch (const link_file_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "links.ini: cannot be read (" + platform::error_text(refusal) +
                  "); it is left as it was");
  }
  EXPECT_EQ(file_bytes(links_ini), "[links]\n1 = kept\n");
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"links.ini"});
}

// A file made to fill the memory, a value whose references stand for more
// than 64 KiB, is refused by the run and by Submit Link alike, beside one of
// 64 KiB exactly: the file is left as it was and the link not added, also
// where an earlier link's stray '%' keeps the list from being read anyway.
TEST(LinkListFile, AValuePast64KiBOfReferencesIsNeitherReadNorAddedTo) {
  const std::string k3 = testing::sixty_four_kibibytes_in_k3();
  const std::string too_long =
      "links.ini, line 7: key 'top' in section 'links': its references make it longer than 64 "
      "KiB";
  const std::string not_added = "; the link is not added, and the file is left as it was";
  const struct {
    const char* name;
    std::string file;
    std::optional<std::string> read_refusal;
    std::optional<std::string> append_refusal;
  } cases[] = {
      {"64 KiB exactly", k3 + "1 = x\ntop = %(k3)s\n", std::nullopt, std::nullopt},
      {"one byte more", k3 + "1 = x\ntop = %(k3)s!\n", too_long, too_long + not_added},
      {"one byte more behind a stray '%'", k3 + "1 = 50%\ntop = %(k3)s!\n",
       "links.ini, line 6: key '1' in section 'links': a '%' that is neither '%%' nor '%(name)s' "
       "in '50%'; write a '%' in a link as '%%'",
       too_long + not_added},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    testing::temporary_folder folder;
    const std::filesystem::path links_ini = folder.path() / "links.ini";
    write_file(links_ini, test_case.file);
    try {
      const link_list list = read_links(links_ini, platform::real_system());
      EXPECT_EQ(test_case.read_refusal, std::nullopt);
      ASSERT_EQ(list.links.size(), 6u);
      EXPECT_EQ(list.links.back(), std::string(65536, 'a'));
    } catch (const link_file_error& error) {
      EXPECT_EQ(std::string(error.what()), test_case.read_refusal);
    }
    try {
      append_link(links_ini, "https://example.org/a.exe", platform::real_system());
      EXPECT_EQ(test_case.append_refusal, std::nullopt);
      EXPECT_EQ(read_links(links_ini, platform::real_system()).links.back(),
                "https://example.org/a.exe");
    } catch (const link_file_error& error) {
      EXPECT_EQ(std::string(error.what()), test_case.append_refusal);
      EXPECT_EQ(file_bytes(links_ini), test_case.file);
      EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"links.ini"});
    }
  }
}

// A stranger's file of 100,000 empty sections reads, keeps them all in their
// order through an append, and still refuses a section that occurs twice,
// at its line.
TEST(LinkListFile, AHundredThousandSectionsReadAndKeepTheirOrder) {
  constexpr int sections = 100000;
  std::string file;
  for (int number = 1; number <= sections; ++number) file += "[s" + std::to_string(number) + "]\n";
  testing::temporary_folder folder;
  const std::filesystem::path links_ini = folder.path() / "links.ini";
  write_file(links_ini, file + "[links]\n1 = a\n");
  EXPECT_EQ(read_links(links_ini, platform::real_system()).links, std::vector<std::string>{"a"});
  append_link(links_ini, "b", platform::real_system());
  std::string expected;
  for (int number = 1; number <= sections; ++number)
    expected += "[s" + std::to_string(number) + "]\n\n";
  // Two texts of 200,000 lines, compared by EXPECT_EQ, would be printed as a
  // diff of every line when they differ; the first difference says enough.
  const std::string written = file_bytes(links_ini);
  const std::string wanted = testing::with_line_endings(expected + "[links]\n1 = a\n2 = b\n\n");
  const std::size_t first_difference = static_cast<std::size_t>(
      std::mismatch(written.begin(), written.end(), wanted.begin(), wanted.end()).first -
      written.begin());
  EXPECT_EQ(first_difference, wanted.size())
      << "written: '" << written.substr(first_difference, 40) << "', wanted: '"
      << wanted.substr(first_difference, 40) << "'";
  EXPECT_EQ(written.size(), wanted.size());

  write_file(links_ini, file + "[s50000]\n");
  try {
    read_links(links_ini, platform::real_system());
    ADD_FAILURE() << "read";
  } catch (const link_file_error& error) {
    EXPECT_EQ(std::string(error.what()), "links.ini, line 100001: section 's50000' occurs twice");
  }
}

// A disk that fills up while links.ini is rewritten, at its first byte,
// part-way or at its last: the append fails with the system's reason, and
// every link stored before it is still there to read and to append to.
TEST(LinkListFile, FullDiskKeepsEveryStoredLink) {
  const std::string stored = "[links]\r\n1 = a\r\n2 = b\r\n";
  std::size_t new_size = 0;
  {
    testing::temporary_folder folder;
    write_file(folder.path() / "links.ini", stored);
    append_link(folder.path() / "links.ini", "c", platform::real_system());
    new_size = testing::read_bytes(folder.path() / "links.ini")->size();
  }
  const std::string refusal = std::string("links.ini: cannot be rewritten (") +
                              testing::full_disk_reason + "); it is left as it was";
  for (const std::size_t room : {std::size_t{0}, new_size / 2, new_size - 1}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " of " + std::to_string(new_size) +
                 " bytes");
    testing::temporary_folder folder;
    const std::filesystem::path links_ini = folder.path() / "links.ini";
    write_file(links_ini, stored);
    EXPECT_EQ(testing::failure_on_full_disk(
                  room, [&](const platform::system_calls& system) {
                    append_link(links_ini, "c", system);
                  }),
              refusal);
    EXPECT_EQ(file_bytes(links_ini), stored);
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"links.ini"});
    EXPECT_EQ(read_links(links_ini, platform::real_system()).links, (std::vector<std::string>{"a", "b"}));
    append_link(links_ini, "c", platform::real_system());
    EXPECT_EQ(read_links(links_ini, platform::real_system()).links, (std::vector<std::string>{"a", "b", "c"}));
  }
}

}  // namespace
}  // namespace kalvora
