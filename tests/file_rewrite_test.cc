#include "links/file_rewrite.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "links/link_file_error.h"
#include "platform/system/real_system.h"
#include "platform/text/system_message.h"
#include "tests/support/file_contents.h"
#include "tests/support/full_disk.h"
#include "tests/support/recorded_syncs.h"
#include "tests/support/temporary_folder.h"

namespace kalvora {
namespace {

using testing::folder_entries;
using testing::read_bytes;

TEST(FileRewrite, ReplacesTheFileAndKeepsItsPermissions) {
  testing::temporary_folder folder;
  const std::filesystem::path links_ini = folder.path() / "links.ini";
  std::ofstream(links_ini, std::ios::binary) << "old";
  std::filesystem::permissions(links_ini, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_read);
  rewrite_file(links_ini, "new\ncontent\n", platform::real_system());
  EXPECT_EQ(read_bytes(links_ini), "new\ncontent\n");
#ifndef _WIN32
  // Windows keeps no permission bits, only a read-only flag, and a read-only
  // links.ini can't be rewritten at all.
  EXPECT_EQ(std::filesystem::status(links_ini).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
#endif
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"links.ini"});
}

// A disk that fills up at the first byte, part-way or at the last byte: the
// old file, or none where there was none, and no new file beside it.
TEST(FileRewrite, FullDiskLeavesTheOldFile) {
  const std::string new_bytes = "[links]\n1 = a\n2 = b\n\n";
  const std::string old_bytes = "[links]\r\n1 = a\r\n";
  const std::string refusal = std::string("links.ini: cannot be rewritten (") +
                              testing::full_disk_reason + "); it is left as it was";
  for (const bool old_file : {true, false}) {
    for (const std::size_t room : {std::size_t{0}, new_bytes.size() / 2, new_bytes.size() - 1}) {
      SCOPED_TRACE((old_file ? "over an old file, room for " : "first write, room for ") +
                   std::to_string(room));
      testing::temporary_folder folder;
      const std::filesystem::path links_ini = folder.path() / "links.ini";
      if (old_file) testing::write_bytes(links_ini, old_bytes);
      EXPECT_EQ(testing::failure_on_full_disk(
                    room, [&](const platform::system_calls& system) {
                      rewrite_file(links_ini, new_bytes, system);
                    }),
                refusal);
      EXPECT_EQ(read_bytes(links_ini), old_file ? std::optional(old_bytes) : std::nullopt);
      EXPECT_EQ(folder_entries(folder.path()),
                old_file ? std::vector<std::string>{"links.ini"} : std::vector<std::string>{});
    }
  }
  // Room for exactly the new file: the limit is no failure of its own.
  testing::temporary_folder folder;
  const std::filesystem::path links_ini = folder.path() / "links.ini";
  EXPECT_EQ(testing::failure_on_full_disk(new_bytes.size(),
                                          [&](const platform::system_calls& system) {
                                            rewrite_file(links_ini, new_bytes, system);
                                          }),
            std::nullopt);
  EXPECT_EQ(read_bytes(links_ini), new_bytes);
}

// The new list takes the old one's place only once its bytes are on the
// disk, or a power cut right after the move can leave links.ini empty; a
// sync that fails leaves the old list.
TEST(FileRewrite, TheNewFileTakesThePlaceOnlyOnceItsBytesAreOnTheDisk) {
  testing::temporary_folder folder;
  const std::filesystem::path links_ini = folder.path() / "links.ini";
  testing::write_bytes(links_ini, "old");
  std::vector<testing::recorded_sync> syncs;
  rewrite_file(links_ini, "new", testing::recording_syncs(platform::real_system(), links_ini, syncs));
  EXPECT_EQ(syncs, (std::vector<testing::recorded_sync>{{"new", "old"}}));
  EXPECT_EQ(read_bytes(links_ini), "new");

  const std::error_code dying_disk = std::make_error_code(std::errc::io_error);
  syncs.clear();
  try {
    rewrite_file(links_ini, "lost",
                 testing::recording_syncs(platform::real_system(), links_ini, syncs, dying_disk));
    ADD_FAILURE() << "a failed sync went unsaid";
  } catch (const link_file_error& error) {
    EXPECT_EQ(std::string(error.what()), "links.ini: cannot be rewritten (" +
                                             platform::error_text(dying_disk) +
                                             "); it is left as it was");
  }
  EXPECT_EQ(syncs.size(), 1u);
  EXPECT_EQ(read_bytes(links_ini), "new");
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"links.ini"});
}

}  // namespace
}  // namespace kalvora
