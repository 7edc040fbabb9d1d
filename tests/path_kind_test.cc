// What a path names and whether two paths name one file, also past MAX_PATH,
// where the Windows tests' _wstat64 refuses every path as Windows' msvcrt
// does (see tests/CMakeLists.txt).
#include "platform/files/folders.h"
#include "platform/files/path_kind.h"
#include "platform/placing/staged_file.h"
#include "platform/system/real_system.h"
#include "tests/support/file_contents.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kalvora::platform {
namespace {

namespace fs = std::filesystem;

const char* name_of(path_kind kind) {
  switch (kind) {
    case path_kind::missing: return "missing";
    case path_kind::file: return "file";
    case path_kind::folder: return "folder";
  }
  return "?";
}

class path_kind_test : public ::testing::Test {
 protected:
  void SetUp() override {
    deep_ = folder_.path();
    for (int level = 0; level < 5; ++level) deep_ /= std::string(60, 'k');
    ASSERT_FALSE(create_folders(deep_ / "inner"));
    ASSERT_GE(deep_.native().size(), 300u);
    write(deep_ / "setup.exe");
    testing::write_bytes(folder_.path() / "file.txt", "file");
    testing::write_bytes(folder_.path() / "other.txt", "other");
  }

  static void write(const fs::path& file) {
    staged_file staged(file, real_system());
    staged.write("x", 1);
    staged.move_into_place();
  }

  testing::temporary_folder folder_;
  fs::path deep_;
};

TEST_F(path_kind_test, KindsNearAndPastMaxPath) {
  struct kind_case {
    const char* name;
    fs::path path;
    path_kind expected;
  };
  const kind_case cases[] = {
      {"a file", folder_.path() / "file.txt", path_kind::file},
      {"a folder", folder_.path(), path_kind::folder},
      {"a missing file", folder_.path() / "missing.txt", path_kind::missing},
      {"under a missing folder", folder_.path() / "missing" / "file.txt", path_kind::missing},
      {"under a file", folder_.path() / "file.txt" / "inner", path_kind::missing},
      {"a file past MAX_PATH", deep_ / "setup.exe", path_kind::file},
      {"a folder past MAX_PATH", deep_ / "inner", path_kind::folder},
      {"a missing file past MAX_PATH", deep_ / "missing.exe", path_kind::missing},
  };
  for (const auto& c : cases) {
    std::error_code error;
    EXPECT_STREQ(name_of(kind_of(c.path, error)), name_of(c.expected)) << c.name;
    EXPECT_FALSE(error) << c.name << ": " << error.message();
  }
}

TEST_F(path_kind_test, SameFileByIdentityNotBySpelling) {
  fs::create_hard_link(folder_.path() / "file.txt", folder_.path() / "linked.txt");
  struct identity_case {
    const char* name;
    fs::path first;
    fs::path second;
    bool same;
  };
  const identity_case cases[] = {
      {"one path", folder_.path() / "file.txt", folder_.path() / "file.txt", true},
      {"spelt with .", folder_.path() / "file.txt", folder_.path() / "." / "file.txt", true},
      {"a hard link", folder_.path() / "file.txt", folder_.path() / "linked.txt", true},
      {"two files", folder_.path() / "file.txt", folder_.path() / "other.txt", false},
      {"a missing file", folder_.path() / "file.txt", folder_.path() / "missing.txt", false},
      {"a file past MAX_PATH", deep_ / "setup.exe", deep_ / "inner" / ".." / "setup.exe", true},
      {"a folder past MAX_PATH", deep_ / "inner", deep_ / "inner", true},
      {"a file and its folder past MAX_PATH", deep_ / "setup.exe", deep_, false},
  };
  for (const auto& c : cases) {
    std::error_code error;
    EXPECT_EQ(same_file(c.first, c.second, error), c.same) << c.name;
    EXPECT_FALSE(error) << c.name << ": " << error.message();
  }
}

}  // namespace
}  // namespace kalvora::platform
