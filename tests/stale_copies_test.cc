// Kalvora's own temporary files left behind by an earlier run go at a later
// run's start, and nothing else ever does.
#include "platform/placing/stale_copies.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/file_contents.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kalvora::platform {
namespace {

namespace fs = std::filesystem;

// Processes that the test declares ended and still running; the one still
// running started at `running_start`, and its id was another process's
// before.
constexpr unsigned long ended = 4000001;
constexpr unsigned long still_running = 4000002;
constexpr std::uint64_t running_start = 111;

bool declared_running(const process_mark& mark) {
  return mark.id == still_running && (mark.started == 0 || mark.started == running_start);
}

std::string mark_name(unsigned long id, std::uint64_t started, unsigned n) {
  return old_copy_name({id, started}, n);
}

TEST(remove_stale_copies, RemovesOnlyKalvorasOwnLeftoversThatNoRunningProcessNeeds) {
  enum class age { fresh, before_start };
  struct leftover_case {
    std::string name;
    age written;
    bool removed;
    bool read_only = false;
  };
  const process_mark self = this_process();
  const leftover_case cases[] = {
      {old_copy_name(self, 1), age::fresh, true},
      {mark_name(self.id, self.started + 1, 2), age::fresh, true},
      {mark_name(ended, 5, 3), age::before_start, true},
      {mark_name(still_running, running_start, 4), age::before_start, false},
      {mark_name(still_running, running_start + 1, 5), age::before_start, true},
      {mark_name(ended, 5, 6), age::before_start, true, true},
      {".kalvora-" + std::to_string(self.id) + "-7.old", age::fresh, true},
      {".kalvora-" + std::to_string(ended) + "-8.old", age::before_start, true},
      {".kalvora-" + std::to_string(still_running) + "-9.old", age::before_start, false},
      {".kalvora-0123456789ab.part", age::before_start, true},
      {".kalvora-0123456789ac.part", age::before_start, true, true},
      {".kalvora-0123456789ab.part.txt", age::before_start, false},
      {".kalvora-fedcba987654.part", age::fresh, false},
      {".kalvora-ABCDEF012345.part", age::before_start, false},
      {".kalvora-0123456789a.part", age::before_start, false},
      {".kalvora-12x-1.old", age::before_start, false},
      {".kalvora-12-3x-1.old", age::before_start, false},
      {".kalvora-12-3-4-1.old", age::before_start, false},
      {".kalvora--1.old", age::before_start, false},
      {".kalvora-12-.old", age::before_start, false},
      {"kalvora-12-1.old", age::before_start, false},
      {"setup.exe", age::before_start, false},
      {"setup.exe.old", age::before_start, false},
      {"links.ini.old", age::before_start, false},
  };
  testing::temporary_folder folder;
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // An archive's staged files stand in its subfolders.
  for (const fs::path& place : {folder.path(), folder.path() / "sub" / "inner"}) {
    fs::create_directories(place);
    for (const auto& c : cases) {
      const fs::path file = place / path_from_utf8(c.name);
      testing::write_bytes(file, "bytes");
      if (c.written == age::before_start) fs::last_write_time(file, long_ago);
      // Windows and Wine refuse to delete a read-only file.
      if (c.read_only) fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
    }
  }
  // Leftover names on a folder are never touched.
  fs::create_directory(folder.path() / ".kalvora-1-1.old");

  remove_stale_copies(folder.path(), sweep_depth::with_subfolders, declared_running, real_system());

  for (const fs::path& place : {folder.path(), folder.path() / "sub" / "inner"}) {
    for (const auto& c : cases)
      EXPECT_EQ(!fs::exists(place / path_from_utf8(c.name)), c.removed)
          << utf8_from_path(place.filename()) << ": " << c.name;
  }
  EXPECT_TRUE(fs::is_directory(folder.path() / ".kalvora-1-1.old"));
}

// The link list's folder may be any of the user's folders: only its top is
// looked at.
TEST(remove_stale_copies, FolderOnlyLeavesSubfoldersAlone) {
  testing::temporary_folder folder;
  const fs::path staged = folder.path() / "sub" / ".kalvora-0123456789ab.part";
  fs::create_directory(folder.path() / "sub");
  testing::write_bytes(staged, "bytes");
  fs::last_write_time(staged, fs::file_time_type::clock::now() - std::chrono::hours(24));
  remove_stale_copies(folder.path(), sweep_depth::folder_only, declared_running, real_system());
  EXPECT_TRUE(fs::exists(staged));
}

TEST(remove_stale_copies, AMissingFolderIsNoFailure) {
  testing::temporary_folder folder;
  EXPECT_NO_THROW(remove_stale_copies(folder.path() / "Downloads", sweep_depth::with_subfolders,
                                      process_running, real_system()));
}

}  // namespace
}  // namespace kalvora::platform
