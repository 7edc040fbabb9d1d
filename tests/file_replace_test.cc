#include "platform/file_names.h"
#include "platform/file_replace.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/file_marks.h"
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

// Relative paths, as the program's link list file is named: Wine's
// ReplaceFileW refuses those, and no backup of the old file may stay behind.
TEST(replace_file, ReplacesOrCreatesTheTargetByRelativePaths) {
  struct replace_case {
    const char* name;
    bool target_exists;
  };
  static const replace_case cases[] = {{"over an old file", true}, {"first write", false}};
  for (const auto& c : cases) {
    testing::temporary_folder folder(testing::temporary_folder::place::working_directory);
    const fs::path target = folder.path() / "links.ini";
    const fs::path source = folder.path() / "new.part";
    ASSERT_TRUE(target.is_relative()) << c.name;
    if (c.target_exists) write_bytes(target, "old");
    write_bytes(source, "new");
    EXPECT_NO_THROW(replace_file(source, target)) << c.name;
    EXPECT_EQ(read_bytes(target), "new") << c.name;
    EXPECT_EQ(listing(folder.path()), std::set<std::string>{"links.ini"}) << c.name;
  }
}

TEST(replace_file, TargetKeepsNoMarkThatTheNewFileLacks) {
  struct mark_case {
    const char* name;
    std::optional<std::string> new_mark;
  };
  static const mark_case cases[] = {
      {"new file unmarked", std::nullopt},
      {"new file marked", std::string("https://example.com/new/setup.exe")}};
  if (const auto reason = testing::marks_unsupported_in(testing::temporary_folder().path()))
    GTEST_SKIP() << *reason;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::temporary_folder folder;
    const fs::path target = folder.path() / "setup.exe";
    const fs::path source = folder.path() / "new.part";
    write_bytes(target, "old");
    testing::write_file_mark(target, 3, "https://example.com/old/setup.exe");
    write_bytes(source, "new");
    if (c.new_mark) testing::write_file_mark(source, 3, *c.new_mark);
    replace_file(source, target);
    EXPECT_EQ(testing::read_file_mark(target),
              c.new_mark ? std::optional(testing::internet_mark(*c.new_mark)) : std::nullopt);
  }
}

#ifdef _WIN32
// Windows may fail after it moved the old file to the backup name and before
// the new file took its place (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2); the call
// put in here does exactly that.
TEST(replace_file, FailureHalfWayLeavesTheTargetUntouched) {
  testing::temporary_folder folder;
  const fs::path target = folder.path() / "links.ini";
  const fs::path source = folder.path() / "new.part";
  write_bytes(target, "old");
  write_bytes(source, "new");
  system_calls failing = real_system();
  failing.replace = [](const std::wstring& old_file, const std::wstring&,
                       const std::wstring& backup) {
    if (!MoveFileExW(old_file.c_str(), backup.c_str(), 0)) return false;
    SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
    return false;
  };
  try {
    replace_file(source, target, failing);
    ADD_FAILURE() << "the failed replace was not reported";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code().value(), ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) << error.what();
  }
  EXPECT_EQ(read_bytes(target), "old");
  // The new file is the caller's to remove; nothing else may be left.
  EXPECT_EQ(listing(folder.path()), (std::set<std::string>{"links.ini", "new.part"}));
}
#endif

}  // namespace
}  // namespace kalvora::platform
