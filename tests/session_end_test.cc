// The end of a session as a window is told of it, and the files being written
// then, which must go before the program is ended.
#include "platform/desktop/session_end.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/placing/staged_file.h"
#include "platform/placing/unfinished_files.h"
#include "platform/system/real_system.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wine.h"

namespace kalvora::platform {
namespace {

TEST(session_end, OnlyTheEndItselfEndsTheRun) {
  struct message_case {
    const char* name;
    std::uint32_t message;
    std::uintptr_t wparam;
    bool ends;
  };
  const message_case cases[] = {
      {"WM_ENDSESSION, the session ends", 0x0016, 1, true},
      {"WM_ENDSESSION, the end called off", 0x0016, 0, false},
      {"WM_QUERYENDSESSION, only asked", 0x0011, 0, false},
      {"WM_CLOSE", 0x0010, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(session_ends(c.message, c.wparam), c.ends) << c.name;
  EXPECT_FALSE(session_ends("xcb_generic_event_t", nullptr));
  EXPECT_FALSE(session_ends(nullptr, nullptr));
}

bool any_temporary_file(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".part") return true;
  return false;
}

// A file still open for writing goes at once (on Windows it can't be opened
// again and is gone when its writer lets go); the file it would have
// replaced stays as it was, and the writer that goes on fails cleanly.
TEST(session_end, RemovesTheFilesStillBeingWrittenAndLeavesTheEarlierOnes) {
  testing::temporary_folder folder;
  const std::filesystem::path target = folder.path() / "setup.exe";
  std::ofstream(target, std::ios::binary) << "earlier";
  system_calls system = real_system();
  system.unfinished = std::make_shared<unfinished_files>();
  {
    staged_file file(target, system);
    file.write("new bytes", 9);
    const std::filesystem::path temporary = file.temporary_path();
    ASSERT_TRUE(any_temporary_file(folder.path()));
    EXPECT_TRUE(system.unfinished->remove_all(system).empty());
    // Wine opens a file whose removal is pending, where Windows refuses; there
    // the file is seen gone below, once its writer let go.
    if (!testing::running_under_wine()) {
      EXPECT_FALSE(std::ifstream(temporary).is_open()) << "the temporary file can still be opened";
    }
    EXPECT_TRUE(system.unfinished->remove_all(system).empty()) << "forgotten once removed";
    EXPECT_ANY_THROW({
      file.write(std::string(1 << 20, 'x').data(), 1 << 20);
      file.move_into_place();
    });
  }
  EXPECT_FALSE(any_temporary_file(folder.path()));
  std::ifstream earlier(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
}

}  // namespace
}  // namespace kalvora::platform
