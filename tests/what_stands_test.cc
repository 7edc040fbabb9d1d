// What stands at a path itself, a link taken for a link, not for what it
// points to, also past MAX_PATH, where only the extended form reaches.
#include "platform/files/folders.h"
#include "platform/files/what_stands.h"
#include "platform/placing/staged_file.h"
#include "platform/system/real_system.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_links.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace kalvora::platform {
namespace {

namespace fs = std::filesystem;

// Gives the failure message a word to print in place of a bare enum value. With no default case,
// compilers that check switches can point out a kind added later; the return after the switch
// answers for a value that matches none of the four.
const char* name_of(standing_kind kind) {
  switch (kind) {
    case standing_kind::nothing: return "nothing";
    case standing_kind::file: return "file";
    case standing_kind::folder: return "folder";
    case standing_kind::link: return "link";
  }
  return "?";
}

struct standing_case {
  const char* name;
  fs::path path;
  standing_kind kind;
  std::uint64_t size;
};

// Only expectations that don't end the test, so one failed case leaves the others to run, told
// apart by name. Nothing at the path has to come back without an error too, as a plain answer.
void check(const standing_case& c) {
  std::error_code error;
  const standing found = what_stands_at(c.path, error);
  EXPECT_STREQ(name_of(found.kind), name_of(c.kind)) << c.name;
  EXPECT_EQ(found.size, c.size) << c.name;
  EXPECT_FALSE(error) << c.name << ": " << error.message();
}

TEST(what_stands, FilesAndFoldersNearAndPastMaxPath) {
  testing::temporary_folder folder;
  fs::path deep = folder.path();
  // Each level adds 60 characters and a separator, so five add 305 to the temporary folder's own
  // length: past 300, and so past MAX_PATH's 260, wherever that folder lies.
  for (int level = 0; level < 5; ++level) deep /= std::string(60, 'w');
  ASSERT_FALSE(create_folders(deep / "inner"));
  ASSERT_GE(deep.native().size(), 300u);
  {
    // The 8 passed to write() is the length of "MZ setup" without its terminator, and the size
    // expected of this file below.
    staged_file staged(deep / "setup.exe", real_system());
    staged.write("MZ setup", 8);
    staged.move_into_place();
  }
  testing::write_bytes(folder.path() / "file.txt", "four");
  // Only a file has a size; the other kinds report 0. A path that leads through file.txt as if it
  // were a folder counts as nothing, not as an error.
  const standing_case cases[] = {
      {"a file, with its size", folder.path() / "file.txt", standing_kind::file, 4},
      {"a folder", folder.path(), standing_kind::folder, 0},
      {"nothing", folder.path() / "missing.txt", standing_kind::nothing, 0},
      {"under a missing folder", folder.path() / "missing" / "file.txt", standing_kind::nothing, 0},
      {"under a file", folder.path() / "file.txt" / "inner", standing_kind::nothing, 0},
      {"a file past MAX_PATH", deep / "setup.exe", standing_kind::file, 8},
      {"a folder past MAX_PATH", deep / "inner", standing_kind::folder, 0},
      {"nothing past MAX_PATH", deep / "missing.exe", standing_kind::nothing, 0},
  };
  for (const standing_case& c : cases) check(c);
}

// A link is a link whatever it points to; a folder on the way that is a
// link is followed, as the download folder itself may be one.
TEST(what_stands, ALinkIsALinkWhateverItPointsTo) {
  testing::temporary_folder folder;
  fs::create_directory(folder.path() / "folder");
  testing::write_bytes(folder.path() / "folder" / "file.txt", "four");
  // Each call gives back a reason where the link can't be made, and one reason is enough to skip
  // the whole test.
  for (const auto& reason :
       {testing::make_file_link(folder.path() / "to-file", folder.path() / "folder" / "file.txt"),
        testing::make_folder_link(folder.path() / "to-folder", folder.path() / "folder"),
        testing::make_file_link(folder.path() / "to-nothing", folder.path() / "missing")}) {
    if (reason) GTEST_SKIP() << *reason;
  }
  // The links report 0 although one target holds 4 bytes: a 4 there would mean the link was
  // followed. In the last case only the folder on the way is a link, so the file's own 4 bytes
  // count.
  const standing_case cases[] = {
      {"a link to a file", folder.path() / "to-file", standing_kind::link, 0},
      {"a link to a folder", folder.path() / "to-folder", standing_kind::link, 0},
      {"a link to nothing", folder.path() / "to-nothing", standing_kind::link, 0},
      {"a file behind a folder's link", folder.path() / "to-folder" / "file.txt",
       standing_kind::file, 4},
  };
  for (const standing_case& c : cases) check(c);
}

}  // namespace
}  // namespace kalvora::platform
