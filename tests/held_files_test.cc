// Files that another process holds open, as a virus scanner, the search
// indexer or a running installer holds them on Windows: a second process,
// the tests' file_holder, does the holding.
#include "platform/placing/held_files.h"
#include "platform/placing/staged_file.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "platform/text/system_message.h"
#include "tests/support/held_file.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace kalvora {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(platform::utf8_from_path(entry.path().filename()));
  return names;
}

// Held for 300 ms, as a scanner holds a fresh file: the replace waits and
// succeeds. Held for 5 s, as a .msi being installed is held: the replace is
// reported, in the system's words, with the earlier file intact and no
// temporary file left.
TEST(held_file, ReplaceWaitsForAShortHoldAndReportsALongOne) {
  struct hold_case {
    const char* name;
    unsigned milliseconds;
    bool replaced;
  };
  static const hold_case cases[] = {{"held briefly", 300, true}, {"held throughout", 5000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::temporary_folder folder;
    const fs::path target = folder.path() / "setup.msi";
    testing::write_bytes(target, "earlier");
    std::optional<std::string> failure;
    {
      platform::staged_file file(target, platform::real_system());
      file.write("later", 5);
      file.close();
      testing::file_held_elsewhere holder(target, c.milliseconds);
      try {
        file.move_into_place();
      } catch (const fs::filesystem_error& error) {
        failure = error.what();
        EXPECT_TRUE(platform::in_use(static_cast<unsigned long>(error.code().value())))
            << error.what();
        EXPECT_NE(failure->find(platform::error_text(error.code())), std::string::npos)
            << *failure;
      }
    }
    EXPECT_EQ(!failure, c.replaced) << failure.value_or("replaced");
    EXPECT_EQ(testing::read_bytes(target), c.replaced ? "later" : "earlier");
    EXPECT_EQ(listing(folder.path()), std::set<std::string>{"setup.msi"});
  }
}

// The temporary file of a failed download, just written, is held for a
// moment: it is still removed.
TEST(held_file, TemporaryFileIsRemovedOnceLetGo) {
  testing::temporary_folder folder;
  {
    platform::staged_file file(folder.path() / "setup.exe", platform::real_system());
    file.write("partial", 7);
    file.close();
    testing::file_held_elsewhere holder(file.temporary_path(), 300);
  }
  EXPECT_EQ(listing(folder.path()), std::set<std::string>{});
}
#endif

}  // namespace
}  // namespace kalvora
