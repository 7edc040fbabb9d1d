#include "platform/file_names.h"
#include "platform/file_replace.h"
#include "platform/origin_mark.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wine.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(utf8_from_path(entry.path().filename()));
  return names;
}

// Relative paths, as the link list uses them: Wine's ReplaceFileW refuses
// those, and no backup of the old file may stay behind.
TEST(replace_file, ReplacesOrCreatesTheTargetByRelativePaths) {
  struct replace_case {
    const char* name;
    bool target_exists;
  };
  static const replace_case cases[] = {{"over an old file", true}, {"first write", false}};
  for (const auto& c : cases) {
    testing::temporary_folder folder;
    if (c.target_exists) write_bytes("links.ini", "old");
    write_bytes("new.part", "new");
    EXPECT_NO_THROW(replace_file("new.part", "links.ini")) << c.name;
    EXPECT_EQ(read_bytes("links.ini"), "new") << c.name;
    EXPECT_EQ(listing(folder.path()), std::set<std::string>{"links.ini"}) << c.name;
  }
}

TEST(replace_file, TargetKeepsNoMarkThatTheNewFileLacks) {
  if (kalvora::testing::running_under_wine())
    GTEST_SKIP() << kalvora::testing::wine_keeps_no_marks;
  struct mark_case {
    const char* name;
    std::optional<std::string> new_mark;
  };
  static const mark_case cases[] = {
      {"new file unmarked", std::nullopt},
      {"new file marked", std::string("https://example.com/new/setup.exe")}};
  for (const auto& c : cases) {
    testing::temporary_folder folder;
    write_bytes("setup.exe", "old");
    if (!write_origin_mark("setup.exe", "https://example.com/old/setup.exe"))
      GTEST_SKIP() << "this file system holds no marks";
    write_bytes("new.part", "new");
    if (c.new_mark) {
      ASSERT_TRUE(write_origin_mark("new.part", *c.new_mark)) << c.name;
    }
    replace_file("new.part", "setup.exe");
    EXPECT_EQ(read_origin_mark("setup.exe"), c.new_mark) << c.name;
  }
}

#ifdef _WIN32
// Puts ReplaceFileW back however the test ends.
struct replace_call_guard {
  ~replace_call_guard() { replace_replace_call_for_tests({}); }
};

// Windows may fail after it moved the old file to the backup name and before
// the new file took its place (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2); the call
// put in here does exactly that.
TEST(replace_file, FailureHalfWayLeavesTheTargetUntouched) {
  testing::temporary_folder folder;
  write_bytes("links.ini", "old");
  write_bytes("new.part", "new");
  replace_call_guard guard;
  replace_replace_call_for_tests(
      [](const std::wstring& target, const std::wstring&, const std::wstring& backup) {
        if (!MoveFileExW(target.c_str(), backup.c_str(), 0)) return false;
        SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
        return false;
      });
  try {
    replace_file("new.part", "links.ini");
    ADD_FAILURE() << "the failed replace was not reported";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code().value(), ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) << error.what();
  }
  EXPECT_EQ(read_bytes("links.ini"), "old");
  // The new file is the caller's to remove; nothing else may be left.
  EXPECT_EQ(listing(folder.path()), (std::set<std::string>{"links.ini", "new.part"}));
}
#endif

}  // namespace
}  // namespace kalvora::platform
