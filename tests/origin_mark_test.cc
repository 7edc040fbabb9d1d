#include "platform/origin_mark.h"
#include "tests/support/file_marks.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvora::platform {
namespace {

// A password in a link must not be copied into the mark that every program
// reading the file can see; an "@" past the host is no user name.
TEST(write_origin_mark, LeavesOutUserAndPassword) {
  testing::temporary_folder folder;
  if (const auto reason = testing::marks_unsupported_in(folder.path())) GTEST_SKIP() << *reason;
  struct url_case {
    const char* url;
    const char* marked;
  };
  static const url_case cases[] = {
      {"https://user:secret@example.com/setup.exe", "https://example.com/setup.exe"},
      {"http://user@example.com:8080/setup.exe", "http://example.com:8080/setup.exe"},
      {"https://a:b@c@example.com/setup.exe", "https://example.com/setup.exe"},
      {"https://user:secret@example.com", "https://example.com"},
      {"https://example.com/mail@home/setup.exe", "https://example.com/mail@home/setup.exe"},
      {"https://example.com/get?from=me@home", "https://example.com/get?from=me@home"},
      {"https://example.com#me@home", "https://example.com#me@home"},
      {"https://example.com\\me@home", "https://example.com\\me@home"},
  };
  const std::filesystem::path file = folder.path() / "setup.exe";
  testing::write_bytes(file, "MZ");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_TRUE(write_origin_mark(file, c.url));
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

}  // namespace
}  // namespace kalvora::platform
