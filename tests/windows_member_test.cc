// Members that Windows would mistake for something else, and the mark that
// unpacked files take from their archive.
#include "download/zip/zip_extraction.h"

#include "platform/console.h"
#include "platform/file_names.h"
#include "platform/origin_mark.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wine.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kalvora {
namespace {

namespace fs = std::filesystem;

// Names that Windows can't take as they stand are refused with a line of
// their own, not renamed; the members beside them are still unpacked.
TEST(windows_members, NamesWindowsWouldMistakeAreRefused) {
  static const char* const names[] = {
      "CON", "NUL.txt", "docs/aux.txt", "COM0.log", "lpt0", "tab\there.txt",
      "SETUP~1.EXE", "progra~1/tool.exe", "bell\a/readme.txt"};
  testing::temporary_folder folder;
  std::vector<testing::zip_member> members;
  for (const char* name : names) members.push_back({.name = name, .data = "x"});
  members.push_back({.name = "readme.txt", .data = "kept"});
  const fs::path archive = folder.path() / "test.zip";
  testing::write_bytes(archive, testing::zip_archive(members));

  std::vector<std::string> lines;
  extract_zip(archive, folder.path(), [&lines](std::string_view line) { lines.emplace_back(line); });

  ASSERT_EQ(lines.size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // Lines show control characters escaped, so each stays one line.
    const std::string start = "Error extracting '" + platform::one_line(names[i]) + "' from '" +
                              platform::utf8_from_path(archive) + "': ";
    EXPECT_EQ(lines[i].rfind(start, 0), 0u) << names[i] << ": " << lines[i];
  }
  EXPECT_EQ(testing::read_bytes(folder.path() / "readme.txt"), "kept");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 2u) << "only the archive and readme.txt";
}

// A member takes the archive's own mark, zone and address alike: an archive
// from the intranet zone yields intranet files, not Internet ones.
TEST(windows_members, FilesTakeTheArchivesOwnZoneAndAddress) {
  if (testing::running_under_wine()) GTEST_SKIP() << testing::wine_keeps_no_marks;
  testing::temporary_folder folder;
  const fs::path archive = folder.path() / "bundle.zip";
  testing::write_bytes(archive, testing::zip_archive({{.name = "setup.exe", .data = "MZ"},
                                                      {.name = "docs/readme.txt", .data = "r"}}));
  if (!platform::write_origin_mark(archive, platform::origin_mark{1, "http://files.corp.example/bundle.zip"}))
    GTEST_SKIP() << "this file system holds no marks";
  const auto archive_mark = platform::read_origin_mark(archive);
  ASSERT_TRUE(archive_mark);
  extract_zip(archive, folder.path(), [](std::string_view line) { ADD_FAILURE() << line; });
  for (const char* name : {"setup.exe", "docs/readme.txt"}) {
    const auto mark = platform::read_origin_mark(folder.path() / platform::path_from_utf8(name));
    ASSERT_TRUE(mark) << name;
    EXPECT_EQ(mark->zone, archive_mark->zone) << name;
    EXPECT_EQ(mark->url, archive_mark->url) << name;
  }
}

}  // namespace
}  // namespace kalvora
