#include "links/file_rewrite.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "links/link_file_error.h"
#include "platform/file_names.h"
#include "platform/system_calls.h"
#include "tests/support/temporary_folder.h"

namespace kalvora {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(platform::utf8_from_path(entry.path().filename()));
  return names;
}

// The real system with a disk that is full after `byte_count` bytes.
platform::system_calls disk_full_after(std::uint64_t byte_count) {
  platform::system_calls system = platform::real_system();
  system.disk_full_after = byte_count;
  return system;
}

TEST(FileRewrite, ReplacesTheFileAndKeepsItsPermissions) {
  testing::temporary_folder folder;
  const std::filesystem::path links_ini = folder.path() / "links.ini";
  std::ofstream(links_ini, std::ios::binary) << "old";
  std::filesystem::permissions(links_ini, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_read);
  rewrite_file(links_ini, "new\ncontent\n");
  EXPECT_EQ(file_bytes(links_ini), "new\ncontent\n");
#ifndef _WIN32
  // Windows keeps no permission bits, only a read-only flag, and a read-only
  // links.ini can't be rewritten at all.
  EXPECT_EQ(std::filesystem::status(links_ini).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
#endif
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"links.ini"});
}

TEST(FileRewrite, FailurePartWayLeavesTheOldFile) {
  const std::string new_bytes = "[links]\n1 = a\n2 = b\n\n";
  for (const std::size_t written : {std::size_t{0}, std::size_t{1}, new_bytes.size() / 2,
                                    new_bytes.size() - 1}) {
    SCOPED_TRACE(written);
    testing::temporary_folder folder;
    const std::filesystem::path links_ini = folder.path() / "links.ini";
    std::ofstream(links_ini, std::ios::binary) << "[links]\r\n1 = a\r\n";
    try {
      rewrite_file(links_ini, new_bytes, disk_full_after(written));
      ADD_FAILURE() << "rewrote";
    } catch (const link_file_error& error) {
      EXPECT_STREQ(error.what(),
                   "links.ini: cannot be rewritten (No space left on device); it is left as it "
                   "was");
    }
    EXPECT_EQ(file_bytes(links_ini), "[links]\r\n1 = a\r\n");
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"links.ini"});
  }
}

TEST(FileRewrite, FailureOnAFirstWriteLeavesNoFile) {
  testing::temporary_folder folder;
  EXPECT_THROW(rewrite_file(folder.path() / "links.ini", "[links]\n", disk_full_after(3)),
               link_file_error);
  EXPECT_TRUE(folder_entries(folder.path()).empty());
}

}  // namespace
}  // namespace kalvora
