#include "platform/placing/file_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system/real_system.h"
#include "tests/support/file_contents.h"
#include "tests/support/temporary_folder.h"

namespace kalvora {
namespace {

namespace fs = std::filesystem;

// Larger than the block in which the equal part is copied, so that a copy
// takes several.
std::string earlier_bytes() {
  std::string bytes(700000, '\0');
  for (std::size_t index = 0; index < bytes.size(); ++index)
    bytes[index] = static_cast<char>(index * 7 % 251);
  return bytes;
}

TEST(file_update, ComparesWhatComesWithTheFileInPlace) {
  struct update_case {
    const char* name;
    std::optional<std::string> earlier;
    std::string incoming;
    // The length the sender announced, if it did.
    bool announced;
    bool unchanged;
  };
  const std::string earlier = earlier_bytes();
  std::string changed_in_the_middle = earlier;
  changed_in_the_middle[earlier.size() / 2] ^= 1;
  std::string changed_at_the_end = earlier;
  changed_at_the_end.back() ^= 1;
  const update_case cases[] = {
      {"the same bytes", earlier, earlier, true, true},
      {"the same bytes of no announced length", earlier, earlier, false, true},
      {"an empty file again", "", "", true, true},
      {"one byte changed in the middle", earlier, changed_in_the_middle, true, false},
      {"the last byte changed", earlier, changed_at_the_end, false, false},
      {"shorter, of no announced length", earlier, earlier.substr(0, 500000), false, false},
      {"longer, of no announced length", earlier, earlier + "more", false, false},
      {"of another announced length", earlier, earlier + "more", true, false},
      {"no file in place", std::nullopt, earlier, true, false},
  };
  for (const update_case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::temporary_folder folder;
    const fs::path target = folder.path() / "setup.exe";
    if (c.earlier) testing::write_bytes(target, *c.earlier);
    int stagings = 0;
    platform::file_update update(
        target, folder.path(),
        c.announced ? std::optional<std::uint64_t>(c.incoming.size()) : std::nullopt,
        platform::real_system(), [&stagings] { ++stagings; });
    // Pieces of an odd size, as a transfer hands them over.
    for (std::size_t at = 0; at < c.incoming.size(); at += 16381)
      update.write(c.incoming.data() + at, std::min<std::size_t>(16381, c.incoming.size() - at));
    ASSERT_EQ(update.unchanged(), c.unchanged);
    EXPECT_EQ(stagings, c.unchanged ? 0 : 1);
    if (c.unchanged) {
      EXPECT_EQ(testing::folder_entries(folder.path()), std::vector<std::string>{"setup.exe"});
      continue;
    }
    update.staged().close();
    EXPECT_EQ(testing::read_bytes(update.staged().temporary_path()), c.incoming);
    EXPECT_EQ(testing::read_bytes(target), c.earlier) << "the file in place was touched";
  }
}

// The room is asked for before the first byte is written: a refusal there
// leaves no temporary file behind.
TEST(file_update, ARefusalBeforeStagingWritesNothing) {
  testing::temporary_folder folder;
  const fs::path target = folder.path() / "big.bin";
  testing::write_bytes(target, "earlier bytes");
  platform::file_update update(target, folder.path(), std::nullopt, platform::real_system(),
                               [] { throw std::runtime_error("no room"); });
  update.write("earlier ", 8);
  EXPECT_THROW(update.write("other", 5), std::runtime_error);
  EXPECT_EQ(testing::folder_entries(folder.path()), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(testing::read_bytes(target), "earlier bytes");
}

}  // namespace
}  // namespace kalvora
