// What stands in links.ini's place: a plain file, a folder, a symbolic link
// to a list kept elsewhere (a synced folder), a chain of them, one that leads
// to nothing or round in a loop.
#include "links/link_list_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/file_contents.h"
#include "tests/support/full_disk.h"
#include "tests/support/line_endings.h"
#include "tests/support/temporary_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora {
namespace {

namespace fs = std::filesystem;
using testing::folder_entries;
using testing::read_bytes;
using testing::write_bytes;

// Makes `link` a symbolic link to `target`, as written (relative or not);
// false where the system makes none.
bool make_link(const fs::path& target, const fs::path& link, bool to_folder = false) {
#ifdef _WIN32
  const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                      (to_folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
  if (to_folder)
    fs::create_directory_symlink(target, link);
  else
    fs::create_symlink(target, link);
  return true;
#endif
}

constexpr const char* no_links_here =
    "no symbolic link can be made here: Wine's CreateSymbolicLinkW answers yes and makes none, "
    "and Windows makes one only in developer mode or for an administrator";

// Whether `path` itself is a symbolic link.
bool is_link(const fs::path& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
  return fs::is_symlink(fs::symlink_status(path));
#endif
}

// The folder Kalvora starts in, and another that holds a list kept
// elsewhere: a synced folder.
class link_file_place_test : public ::testing::Test {
 protected:
  void SetUp() override { fresh_folders(); }

  // Both folders empty, for the next case of a table.
  void fresh_folders() const {
    for (const fs::path& folder : {start(), synced()}) {
      fs::remove_all(folder);
      fs::create_directory(folder);
    }
  }

  fs::path start() const { return folder_.path() / "start"; }
  fs::path synced() const { return folder_.path() / "synced"; }
  fs::path links_ini() const { return start() / "links.ini"; }

  std::vector<std::string> links() const {
    return read_links(links_ini(), platform::real_system()).links;
  }

  testing::temporary_folder folder_;
};

const std::string two_links = "[links]\n1 = a\n2 = b\n";

// An append through a link replaces the file at its end, written beside that
// file and not beside the link, and every link on the way stays a link to
// the same place; a plain file is replaced where it stands.
TEST_F(link_file_place_test, AListBehindLinksIsRewrittenWhereItLives) {
  struct place_case {
    const char* name;
    // The links to make, each from its path to its target as written, the
    // first from links.ini; none for a plain file.
    std::vector<std::pair<std::string, std::string>> links;
    // The file that holds the list, from the temporary folder.
    std::string list;
  };
  const std::string synced_list = (synced() / "list.ini").string();
  const place_case cases[] = {
      {"a plain file", {}, "start/links.ini"},
      {"a link to a file in another folder", {{"start/links.ini", synced_list}}, "synced/list.ini"},
      {"a relative link", {{"start/links.ini", "../synced/list.ini"}}, "synced/list.ini"},
      {"a chain of links",
       {{"start/links.ini", "../synced/hop.ini"}, {"synced/hop.ini", "list.ini"}},
       "synced/list.ini"},
  };
  bool skipped = false;
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    fresh_folders();
    const fs::path list = folder_.path() / test_case.list;
    write_bytes(list, two_links);
#ifndef _WIN32
    fs::permissions(list, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    bool made = true;
    for (const auto& [from, to] : test_case.links)
      made = made && make_link(to, folder_.path() / from);
    if (!made) {
      skipped = true;
      continue;
    }

    append_link(links_ini(), "c", platform::real_system());

    EXPECT_EQ(read_bytes(list), testing::with_line_endings("[links]\n1 = a\n2 = b\n3 = c\n\n"));
    EXPECT_EQ(links(), (std::vector<std::string>{"a", "b", "c"}));
    for (const auto& [from, to] : test_case.links) {
      EXPECT_TRUE(is_link(folder_.path() / from)) << from;
#ifndef _WIN32
      EXPECT_EQ(fs::read_symlink(folder_.path() / from).string(), to) << from;
#endif
    }
#ifndef _WIN32
    EXPECT_EQ(fs::status(list).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    // Nothing left beside the link or beside the list.
    std::vector<std::string> in_start{"links.ini"};
    std::vector<std::string> in_synced;
    for (const auto& [from, to] : test_case.links)
      if (from.starts_with("synced/")) in_synced.push_back(from.substr(7));
    if (test_case.list.starts_with("synced/")) in_synced.push_back(test_case.list.substr(7));
    std::sort(in_synced.begin(), in_synced.end());
    EXPECT_EQ(folder_entries(start()), in_start);
    EXPECT_EQ(folder_entries(synced()), in_synced);
  }
  // The cases without links have run; the others can't here.
  if (skipped) GTEST_SKIP() << no_links_here;
}

// A disk that fills up while the list behind a link is rewritten: the list
// is as it was, the link still a link, and no new file is left in either
// folder.
TEST_F(link_file_place_test, AFailedRewriteThroughALinkLosesNothing) {
  const fs::path list = synced() / "list.ini";
  write_bytes(list, two_links);
  if (!make_link("../synced/list.ini", links_ini())) GTEST_SKIP() << no_links_here;
  for (const std::uint64_t room : {std::uint64_t{0}, std::uint64_t{10}}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    EXPECT_EQ(testing::failure_on_full_disk(room,
                                            [&](const platform::system_calls& system) {
                                              append_link(links_ini(), "c", system);
                                            }),
              std::string("links.ini: cannot be rewritten (") + testing::full_disk_reason +
                  "); it is left as it was");
    EXPECT_EQ(read_bytes(list), two_links);
    EXPECT_TRUE(is_link(links_ini()));
    EXPECT_EQ(folder_entries(start()), std::vector<std::string>{"links.ini"});
    EXPECT_EQ(folder_entries(synced()), std::vector<std::string>{"list.ini"});
  }
}

// What can't hold the list is named as what it is, by the run and by Submit
// Link alike, and left as it was: a folder, a link to one, a link that leads
// to nothing. Links that lead round in a loop can't be read at all: the
// run reads them as it reads a file it may not read, as empty, and Submit
// Link says why it can't add.
TEST_F(link_file_place_test, WhatCannotHoldTheListIsNamedAndLeftAlone) {
  enum class kind { folder, link_to_folder, link_to_nothing, loop };
  struct refusal_case {
    const char* name;
    kind made;
    // The refusal of both; nothing where a reading is empty and the
    // append's refusal begins with `append_start`.
    std::optional<std::string> refusal;
    std::string append_start;
  };
  const std::string folder_line = "links.ini: is a folder, not a file; it is left as it was";
#ifdef _WIN32
  // Windows tells no link's target once the target is gone.
  const std::string nothing_line =
      "links.ini: is a symbolic link to a file that is not there; it is left as it was";
#else
  const std::string nothing_line = "links.ini: is a symbolic link to '" +
                                   platform::utf8_from_path(start() / "../synced/gone.ini") +
                                   "', which is not there; it is left as it was";
#endif
  const refusal_case cases[] = {
      {"a folder", kind::folder, folder_line, ""},
      {"a link to a folder", kind::link_to_folder, folder_line, ""},
      {"a link to a file that is not there", kind::link_to_nothing, nothing_line, ""},
      {"links in a loop", kind::loop, std::nullopt, "links.ini: cannot be read ("},
  };
  bool skipped = false;
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    fresh_folders();
    bool made = true;
    switch (test_case.made) {
      case kind::folder:
        fs::create_directory(links_ini());
        write_bytes(links_ini() / "inside", "kept");
        break;
      case kind::link_to_folder:
        write_bytes(synced() / "inside", "kept");
        made = make_link("../synced", links_ini(), /*to_folder=*/true);
        break;
      case kind::link_to_nothing:
        made = make_link("../synced/gone.ini", links_ini());
        break;
      case kind::loop:
        made = make_link("hop.ini", links_ini()) && make_link("links.ini", start() / "hop.ini");
        break;
    }
    if (!made) {
      skipped = true;
      continue;
    }
    const std::vector<std::string> start_before = folder_entries(start());
    const std::vector<std::string> synced_before = folder_entries(synced());

    if (test_case.refusal) {
      try {
        read_links(links_ini(), platform::real_system());
        ADD_FAILURE() << "read";
      } catch (const link_file_error& error) {
        EXPECT_EQ(std::string(error.what()), *test_case.refusal);
      }
    } else {
      EXPECT_FALSE(read_links(links_ini(), platform::real_system()).section_found);
    }
    try {
      append_link(links_ini(), "https://example.org/a.exe", platform::real_system());
      ADD_FAILURE() << "appended";
    } catch (const link_file_error& error) {
      if (test_case.refusal)
        EXPECT_EQ(std::string(error.what()), *test_case.refusal);
      else
        EXPECT_TRUE(std::string(error.what()).starts_with(test_case.append_start)) << error.what();
    }
    EXPECT_EQ(folder_entries(start()), start_before);
    EXPECT_EQ(folder_entries(synced()), synced_before);
    if (test_case.made == kind::folder) {
      EXPECT_EQ(read_bytes(links_ini() / "inside"), "kept");
    } else {
      EXPECT_TRUE(is_link(links_ini()));
    }
  }
  // The folder has been tried; the links can't be made here.
  if (skipped) GTEST_SKIP() << no_links_here;
}

}  // namespace
}  // namespace kalvora
