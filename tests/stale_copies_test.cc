// Kalvora's own temporary files left behind by an earlier run go at a later
// run's start, and nothing else ever does.
#include "platform/file_names.h"
#include "platform/stale_copies.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kalvora::platform {
namespace {

namespace fs = std::filesystem;

unsigned long this_process() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

// Process ids that the test declares ended and still running.
constexpr unsigned long ended = 4000001;
constexpr unsigned long still_running = 4000002;

TEST(remove_stale_copies, RemovesOnlyKalvorasOwnLeftoversThatNoRunningProcessNeeds) {
  enum class age { fresh, before_start };
  struct leftover_case {
    std::string name;
    age written;
    bool removed;
  };
  const std::string own = std::to_string(this_process());
  const leftover_case cases[] = {
      {".kalvora-" + own + "-1.old", age::fresh, true},
      {".kalvora-" + std::to_string(ended) + "-2.old", age::before_start, true},
      {".kalvora-" + std::to_string(still_running) + "-3.old", age::before_start, false},
      {".kalvora-0123456789ab.part", age::before_start, true},
      {".kalvora-0123456789ab.part.txt", age::before_start, false},
      {".kalvora-fedcba987654.part", age::fresh, false},
      {".kalvora-ABCDEF012345.part", age::before_start, false},
      {".kalvora-0123456789a.part", age::before_start, false},
      {".kalvora-12x-1.old", age::before_start, false},
      {".kalvora--1.old", age::before_start, false},
      {".kalvora-12-.old", age::before_start, false},
      {"kalvora-12-1.old", age::before_start, false},
      {"setup.exe", age::before_start, false},
      {"setup.exe.old", age::before_start, false},
  };
  testing::temporary_folder folder;
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& c : cases) {
    const fs::path file = folder.path() / path_from_utf8(c.name);
    testing::write_bytes(file, "bytes");
    if (c.written == age::before_start) fs::last_write_time(file, long_ago);
  }
  // Leftover names on a folder, and in a subfolder, are never touched.
  fs::create_directory(folder.path() / ".kalvora-1-1.old");
  fs::create_directory(folder.path() / "sub");
  testing::write_bytes(folder.path() / "sub" / ".kalvora-0123456789ab.part", "bytes");
  fs::last_write_time(folder.path() / "sub" / ".kalvora-0123456789ab.part", long_ago);

  remove_stale_copies(folder.path(), [](unsigned long id) { return id != ended; });

  for (const auto& c : cases)
    EXPECT_EQ(!fs::exists(folder.path() / path_from_utf8(c.name)), c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(folder.path() / ".kalvora-1-1.old"));
  EXPECT_TRUE(fs::exists(folder.path() / "sub" / ".kalvora-0123456789ab.part"));
}

TEST(remove_stale_copies, AMissingFolderIsNoFailure) {
  testing::temporary_folder folder;
  EXPECT_NO_THROW(remove_stale_copies(folder.path() / "Downloads"));
}

// This process runs; an id far beyond any the system hands out does not.
TEST(process_running, TellsARunningProcessFromNone) {
  EXPECT_TRUE(process_running(this_process()));
  EXPECT_FALSE(process_running(0x7FFFFFF0ul));
}

}  // namespace
}  // namespace kalvora::platform
