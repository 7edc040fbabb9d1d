// Members that Windows would mistake for something else.
#include "download/zip/zip_extraction.h"

#include "platform/console/console.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kalvora {
namespace {

namespace fs = std::filesystem;

// Names that Windows can't take as they stand, or would take for a device or
// a short name of another file, are refused on every system alike, each with
// a line of its own that names the reason, not renamed; the members beside
// them are still unpacked.
TEST(windows_members, NamesWindowsWouldMistakeAreRefused) {
  struct refused_name {
    std::string name;
    // As the line shows it: control characters escaped, so it stays one line.
    std::string shown;
    std::string reason;
  };
  const std::string device = "the name is a Windows device name";
  const std::string short_name =
      "the name has the shape of a Windows short name, which can stand for another file";
  const refused_name cases[] = {
      {"CON", "CON", device},
      {"NUL.txt", "NUL.txt", device},
      {"docs/aux.txt", "docs/aux.txt", device},
      {"dir/nul.txt", "dir/nul.txt", device},
      {"COM0.log", "COM0.log", device},
      {"lpt0", "lpt0", device},
      {"tab\there.txt", "tab\\there.txt", "the name holds the control character 9"},
      {std::string("nul\0byte.txt", 12), "nul\\x00byte.txt", "the name holds the control character 0"},
      {"SETUP~1.EXE", "SETUP~1.EXE", short_name},
      {"progra~1/tool.exe", "progra~1/tool.exe", short_name},
      {"bell\a/readme.txt", "bell\\x07/readme.txt", "the name holds the control character 7"},
  };
  testing::temporary_folder folder;
  std::vector<testing::zip_member> members;
  for (const auto& c : cases) members.push_back({.name = c.name, .data = "x"});
  members.push_back({.name = "readme.txt", .data = "kept"});
  const fs::path archive = folder.path() / "test.zip";
  testing::write_bytes(archive, testing::zip_archive(members));

  std::vector<std::string> lines;
  extract_zip(
      archive, folder.path(), /*pinned=*/{},
      [&lines](std::string_view line) { lines.emplace_back(line); }, {},
      platform::real_system());

  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lines[i], "Error extracting '" + cases[i].shown + "' from '" +
                            platform::utf8_from_path(archive) + "': " + cases[i].reason);
  }
  EXPECT_EQ(testing::read_bytes(folder.path() / "readme.txt"), "kept");
  EXPECT_EQ(testing::folder_entries(folder.path()),
            (std::vector<std::string>{"readme.txt", "test.zip"}));
}

}  // namespace
}  // namespace kalvora
