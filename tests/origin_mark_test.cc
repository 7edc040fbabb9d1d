#include "platform/origin_mark.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wine.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvora::platform {
namespace {

// A password in a link must not be copied into the mark that every program
// reading the file can see; an "@" past the host is no user name.
TEST(write_origin_mark, LeavesOutUserAndPassword) {
  if (testing::running_under_wine()) GTEST_SKIP() << testing::wine_keeps_no_marks;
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
  testing::temporary_folder folder;
  const std::filesystem::path file = folder.path() / "setup.exe";
  testing::write_bytes(file, "MZ");
  for (const auto& c : cases) {
    if (!write_origin_mark(file, c.url)) GTEST_SKIP() << "this file system holds no marks";
    EXPECT_EQ(read_origin_url(file), c.marked) << c.url;
  }
}

TEST(write_origin_mark, ACopiedMarkKeepsItsZoneAndAddress) {
  if (testing::running_under_wine()) GTEST_SKIP() << testing::wine_keeps_no_marks;
  testing::temporary_folder folder;
  const std::filesystem::path file = folder.path() / "setup.exe";
  testing::write_bytes(file, "MZ");
  const origin_mark intranet{1, "http://files.corp.example/setup.exe"};
  if (!write_origin_mark(file, intranet)) GTEST_SKIP() << "this file system holds no marks";
  const auto mark = read_origin_mark(file);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->url, intranet.url);
#ifdef _WIN32
  EXPECT_EQ(mark->zone, 1);
#else
  EXPECT_EQ(mark->zone, 3) << "only Windows keeps a zone";
#endif
}

}  // namespace
}  // namespace kalvora::platform
