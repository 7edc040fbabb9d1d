// Members that Windows would mistake for something else.
#include "download/zip/zip_extraction.h"

#include "platform/console.h"
#include "platform/file_names.h"
#include "tests/support/temporary_folder.h"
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

}  // namespace
}  // namespace kalvora
