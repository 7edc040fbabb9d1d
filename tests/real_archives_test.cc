#include "download/zip/central_directory.h"
#include "download/zip/zip_extraction.h"

#include "platform/file_names.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace kalvora {
namespace {

namespace fs = std::filesystem;

// Archives from the test suites of other ZIP readers: damaged, hostile and
// odd ones that no packer of ours would write.
const fs::path real_archives = platform::path_from_utf8(KALVORA_REAL_ARCHIVES);

// What an extraction left that it must not: anything beside its folder, a
// link, a temporary file.
std::vector<std::string> leftovers(const fs::path& around, const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(around))
    if (entry.path() != folder) found.push_back("outside: " + platform::utf8_from_path(entry.path()));
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) found.push_back("link: " + platform::utf8_from_path(entry.path()));
    if (platform::utf8_from_path(entry.path().filename()).starts_with(".kalvora-"))
      found.push_back("temporary: " + platform::utf8_from_path(entry.path()));
  }
  return found;
}

// Each archive is unpacked from a copy in a fresh folder; every member the
// directory lists is either extracted or has its line.
TEST(RealArchives, EachUnpacksInsideItsFolderWithALinePerMemberNotExtracted) {
  if (!fs::is_directory(real_archives))
    GTEST_SKIP() << "the shared archive corpus is not beside the source tree: " << real_archives;
  std::vector<fs::path> archives;
  for (const auto& entry : fs::directory_iterator(real_archives))
    if (entry.path().extension() == ".zip") archives.push_back(entry.path());
  std::sort(archives.begin(), archives.end());
  ASSERT_FALSE(archives.empty());

  for (const fs::path& original : archives) {
    const std::string name = platform::utf8_from_path(original.filename());
    testing::temporary_folder around;
    const fs::path folder = around.path() / "Downloads";
    fs::create_directory(folder);
    const fs::path archive = folder / original.filename();
    fs::copy_file(original, archive);
    fs::permissions(archive, fs::perms::owner_write, fs::perm_options::add);

    std::vector<std::string> lines;
    try {
      const extraction_summary summary =
          extract_zip(archive, folder, [&lines](std::string_view line) { lines.emplace_back(line); });
      EXPECT_EQ(lines.size() + summary.extracted, summary.listed) << name;
    } catch (const archive_error& error) {
      EXPECT_EQ(lines, std::vector<std::string>{}) << name << ": " << error.what();
    }
    for (const std::string& line : lines)
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << name << ": " << line;
    EXPECT_EQ(leftovers(around.path(), folder), std::vector<std::string>{}) << name;
    EXPECT_TRUE(fs::exists(archive)) << name;
  }
}

}  // namespace
}  // namespace kalvora
