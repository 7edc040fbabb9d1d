// The room an archive's files need, checked against the disk before the
// first member is written: what each member, earlier file and refusal adds
// to the sum or takes from it.
#include "download/zip/zip_extraction.h"

#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/file_contents.h"
#include "tests/support/full_disk.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kalvora {
namespace {

namespace fs = std::filesystem;
using testing::zip_member;

zip_member member(const std::string& name, std::size_t size) {
  return {.name = name, .data = std::string(size, 'm')};
}

// Every figure is tenths of a kilobyte apart from every other sum the terms
// could make, so that a term left out or counted twice changes the line:
// the members hold 60.0 and 45.0 kB, the earlier files 20.0 and 12.0 kB.
TEST(UnpackingRoom, EveryTermOfTheSumChangesTheLine) {
  const std::vector<zip_member> two = {member("a.dat", 60000), member("b.dat", 45000)};
  struct room_case {
    const char* what;
    std::vector<zip_member> members;
    // Files in the folder before, by name, and their sizes.
    std::map<std::string, std::size_t> earlier;
    std::uint64_t room;
    // What the line says the files need, or nothing where they fit.
    const char* needed;
  };
  const auto with = [&two](std::vector<zip_member> more) {
    more.insert(more.begin(), two.begin(), two.end());
    return more;
  };
  zip_member encrypted = member("secret.dat", 30000);
  encrypted.flags = testing::zip_encrypted_flag;
  zip_member bomb = member("bomb.dat", 10);
  bomb.declared_size = std::uint64_t{2} << 30;
  zip_member first_half = member("first.dat", 10);
  first_half.declared_size = 700000000;
  zip_member second_half = member("second.dat", 10);
  second_half.declared_size = 700000000;
  const room_case cases[] = {
      {"every member counts", two, {}, 50000, "105.0 kB"},
      {"a file that a member replaces counts as freed", two, {{"a.dat", 20000}}, 50000,
       "85.0 kB"},
      {"every file that members replace counts as freed", two,
       {{"a.dat", 20000}, {"b.dat", 12000}}, 50000, "73.0 kB"},
      {"a file that two members replace counts once", with({member("a.dat", 8000)}),
       {{"a.dat", 20000}}, 50000, "93.0 kB"},
      {"a file in a subfolder that a member replaces counts as freed",
       with({member("tool/c.dat", 30000)}), {{"tool/c.dat", 12000}}, 50000, "123.0 kB"},
      {"a file that no member replaces counts nothing", two, {{"other.dat", 20000}}, 50000,
       "105.0 kB"},
      {"a folder counts nothing, whatever size it declares", with({member("tool/", 30000)}), {},
       50000, "105.0 kB"},
      {"a member refused for its encryption counts nothing", with({encrypted}), {}, 50000,
       "105.0 kB"},
      {"a member that the budget will refuse counts nothing", with({bomb}), {}, 50000,
       "105.0 kB"},
      {"a member counts nothing once the members before it spent the budget",
       with({first_half, second_half}), {}, 50000, "700.1 MB"},
      {"room for exactly what the files need, the freed files counted", two, {{"a.dat", 20000}},
       85000, nullptr},
      {"a byte less than that", two, {{"a.dat", 20000}}, 84999, "85.0 kB"},
  };
  for (const room_case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::temporary_folder folder;
    const fs::path archive = folder.path() / "room.zip";
    testing::write_bytes(archive, testing::zip_archive(c.members));
    for (const auto& [name, size] : c.earlier) {
      fs::create_directories((folder.path() / name).parent_path());
      testing::write_bytes(folder.path() / name, std::string(size, 'e'));
    }
    platform::system_calls system = platform::real_system();
    testing::leave_room(system, folder.path(), c.room);
    std::string failure;
    std::vector<std::string> lines;
    try {
      extract_zip(archive, folder.path(), {},
                  [&lines](std::string_view line) { lines.emplace_back(line); }, {}, system);
    } catch (const archive_error& error) {
      failure = error.what();
    }
    if (!c.needed) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(testing::read_bytes(folder.path() / "a.dat"), std::string(60000, 'm'));
      continue;
    }
    EXPECT_EQ(failure, "Error unpacking archive '" + platform::utf8_from_path(archive) +
                           "': its files need " + c.needed + " more room and the disk has " +
                           (c.room == 50000 ? "50.0 kB" : "85.0 kB") +
                           " free; nothing was unpacked");
    EXPECT_TRUE(lines.empty());
    std::set<std::string> entries = {"room.zip"};
    for (const auto& [name, size] : c.earlier) {
      EXPECT_EQ(testing::read_bytes(folder.path() / name), std::string(size, 'e')) << name;
      entries.insert(name.substr(0, name.find('/')));
    }
    EXPECT_EQ(testing::folder_entries(folder.path()),
              std::vector<std::string>(entries.begin(), entries.end()));
  }
}

}  // namespace
}  // namespace kalvora
