#include "platform/files/origin_mark.h"
#include "tests/support/file_marks.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace kalvora::platform {
namespace {

// A password in a link must not be copied into the mark that every program
// reading the file can see; an "@" past the host is no user name. The user
// information is what the connection sends as such.
TEST(mark_origin, LeavesOutUserAndPassword) {
  testing::temporary_folder folder;
  if (const auto reason = testing::marks_unsupported_in(folder.path())) GTEST_SKIP() << *reason;
  struct url_case {
    const char* url;
    const char* marked;
  };
  static const url_case cases[] = {
      {"https://user:secret@example.com/setup.exe", "https://example.com/setup.exe"},
      {"http://user@example.com:8080/setup.exe", "http://example.com:8080/setup.exe"},
      {"https://user:p\\w@example.com/setup.exe", "https://example.com/setup.exe"},
      {"https://user:secret@example.com", "https://example.com/"},
      {"https://example.com/mail@home/setup.exe", "https://example.com/mail@home/setup.exe"},
      {"https://example.com/get?from=me@home", "https://example.com/get?from=me@home"},
      {"https://example.com#me@home", "https://example.com#me@home"},
      {"https://example.com\\me@home", "https://home/"},
  };
  const std::filesystem::path file = folder.path() / "setup.exe";
  testing::write_bytes(file, "MZ");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(mark_origin(file, downloaded_from(c.url)), std::nullopt);
    EXPECT_EQ(testing::read_file_mark(file), testing::internet_mark(c.marked));
  }
}

// The mark that the program reads back is the one the system holds.
TEST(read_origin_mark, ReadsTheMarkTheFileSystemHolds) {
  testing::temporary_folder folder;
  if (const auto reason = testing::marks_unsupported_in(folder.path())) GTEST_SKIP() << *reason;
  const std::filesystem::path file = folder.path() / "setup.exe";
  testing::write_bytes(file, "MZ");
  EXPECT_EQ(read_origin_mark(file), std::nullopt) << "an unmarked file";
  testing::write_file_mark(file, 1, "http://files.corp.example/setup.exe");
  const auto mark = read_origin_mark(file);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->url, "http://files.corp.example/setup.exe");
#ifdef _WIN32
  EXPECT_EQ(mark->zone, 1);
#else
  EXPECT_EQ(mark->zone, 3) << "where no zone is kept, the Internet zone is read";
#endif
}

// A file that can't carry the mark says why, in one line, and nothing is
// left beside it: Wine's volumes, like FAT32 and exFAT sticks, keep no named
// streams, where "setup.exe:Zone.Identifier" would otherwise become a file
// of its own.
TEST(mark_origin, SaysWhyAFileIsLeftUnmarked) {
  testing::temporary_folder folder;
  const std::string url = "https://example.com/setup.exe";
  testing::write_bytes(folder.path() / "setup.exe", "MZ");

  const auto missing = mark_origin(folder.path() / "missing.exe", downloaded_from(url));
  ASSERT_TRUE(missing) << "a missing file was marked";
  EXPECT_EQ(missing->find_first_of("\r\n"), std::string::npos) << *missing;

  const auto unsupported = testing::marks_unsupported_in(folder.path());
  const auto present = mark_origin(folder.path() / "setup.exe", downloaded_from(url));
  if (unsupported) {
    ASSERT_TRUE(present) << "a file was marked where the file system keeps no marks: "
                         << *unsupported;
    EXPECT_EQ(present->find_first_of("\r\n"), std::string::npos) << *present;
    EXPECT_EQ(testing::read_file_mark(folder.path() / "setup.exe"), std::nullopt) << *present;
  } else {
    EXPECT_EQ(present, std::nullopt);
    EXPECT_EQ(testing::read_file_mark(folder.path() / "setup.exe"), testing::internet_mark(url));
  }
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"setup.exe"});
}

}  // namespace
}  // namespace kalvora::platform
