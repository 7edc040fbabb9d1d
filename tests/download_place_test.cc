// A run over the files of an earlier run, through the window: what may take
// an earlier file's place, what is left as it was, and what can't fit.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/file_identity.h"
#include "tests/support/file_links.h"
#include "tests/support/file_marks.h"

#include "tests/support/full_disk.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recorded_syncs.h"
#include "tests/support/window_fixture.h"
#include "tests/support/zip_writer.h"

#ifdef _WIN32
#include "tests/support/held_file.h"
#endif

namespace kalvora {
namespace {

using testing::joined;

// The first bytes of a Windows program and of an installer package, and
// enough after them to look like one.
std::string program_bytes(char fill) { return std::string("MZ\x90\0\3\0\0\0", 8) + std::string(3000, fill); }
std::string package_bytes(char fill) {
  return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(3000, fill);
}
std::string archive_bytes(const std::string& readme) {
  return testing::zip_archive({{.name = "tool/readme.txt", .data = readme}});
}

bool any_line_matches(const std::vector<std::string>& lines, const std::regex& pattern) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return std::regex_match(line, pattern); });
}

std::string escaped(std::string text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

class download_place_test : public testing::window_fixture {
 protected:
  void SetUp() override {
    system_.open_file = [](const std::filesystem::path&) -> std::optional<std::string> {
      return std::nullopt;
    };
    window_fixture::SetUp();
    std::filesystem::create_directory(downloads_folder());
  }

  // Presses "Download Files" and returns the run's lines.
  std::vector<std::string> run() {
    lines_.clear();
    click(button2.get());
    return lines_;
  }

  std::filesystem::path downloaded(const std::string& name) const {
    return downloads_folder() / name;
  }

  testing::loopback_server server_;
};

// A sign-in page sent with status 200 in the place of a program, an
// installer package or an archive takes no earlier copy's place and is not
// saved where there was none; what is each of those is saved, a program
// before an archive (a self-extractor) included.
TEST_F(download_place_test, AFileThatIsNotWhatItsNameSaysIsNotSaved) {
  struct kind_case {
    const char* name;
    std::string path;
    std::string file;
    std::optional<std::string> earlier;
    // What stands under the file's name after the run; nothing for none.
    std::optional<std::string> after;
    // The error line's pattern past the link, or nothing for success.
    std::optional<std::string> refusal;
  };
  const std::string page = R"(sent a web page \(text/html, \d+ bytes\), not the )";
  const std::string prefixed =
      program_bytes('s') + testing::zip_archive({{.name = "sfx/readme.txt", .data = "self-extracting"}});
  const kind_case cases[] = {
      {"program over an earlier one", "signin/setup.exe", "setup.exe", program_bytes('o'),
       program_bytes('o'), page + "program its name says; the earlier file was kept"},
      {"package over an earlier one", "signin/package.msi", "package.msi", package_bytes('o'),
       package_bytes('o'), page + "installer package its name says; the earlier file was kept"},
      {"archive over an earlier one", "signin/TOOL.ZIP", "TOOL.ZIP", archive_bytes("earlier"),
       archive_bytes("earlier"), page + "ZIP archive its name says; the earlier file was kept"},
      {"program into an empty place", "signin/first.exe", "first.exe", std::nullopt, std::nullopt,
       page + "program its name says; nothing was saved"},
      {"package into an empty place", "signin/first.Msi", "first.Msi", std::nullopt, std::nullopt,
       page + "installer package its name says; nothing was saved"},
      {"archive into an empty place", "signin/first.zip", "first.zip", std::nullopt, std::nullopt,
       page + "ZIP archive its name says; nothing was saved"},
      {"a program stub", "real.exe", "real.exe", std::nullopt, program_bytes('n'), std::nullopt},
      {"a package header", "real.msi", "real.msi", package_bytes('o'), package_bytes('n'),
       std::nullopt},
      {"an archive after a program", "prefixed.zip", "prefixed.zip", std::nullopt, prefixed,
       std::nullopt},
      {"any other name", "signin/notes.txt", "notes.txt", std::nullopt, std::nullopt, std::nullopt},
  };
  server_.serve("real.exe", program_bytes('n'));
  server_.serve("real.msi", package_bytes('n'));
  server_.serve("prefixed.zip", prefixed);
  std::vector<std::string> links;
  for (const kind_case& c : cases) {
    links.push_back(server_.http_url(c.path));
    if (c.earlier) testing::write_bytes(downloaded(c.file), *c.earlier);
  }
  write_links(links);
  const std::vector<std::string> lines = run();
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = "'" + server_.http_url(c.path) + "'";
    if (c.refusal) {
      EXPECT_TRUE(any_line_matches(
          lines, std::regex("Error downloading file: " + escaped(link) + " " + *c.refusal)))
          << joined(lines);
    } else {
      EXPECT_TRUE(any_line_matches(
          lines, std::regex("File '" + escaped(c.file) + "' downloaded successfully.*")))
          << joined(lines);
    }
    if (c.after) {
      EXPECT_EQ(testing::read_bytes(downloaded(c.file)), c.after);
    } else if (c.refusal) {
      EXPECT_FALSE(std::filesystem::exists(downloaded(c.file)));
    }
  }
  // The archive behind a program was unpacked as one.
  EXPECT_EQ(testing::read_bytes(downloaded("sfx/readme.txt")), "self-extracting")
      << joined(lines);
}

// The same list again over unchanged files leaves every file where it is,
// with no sync and no rename, and says what the first run said; one changed
// byte in the middle of a download or of a member is put in place.
TEST_F(download_place_test, UnchangedFilesAreLeftInPlace) {
  std::vector<testing::zip_member> members;
  for (int index = 0; index < 40; ++index)
    members.push_back({.name = "tool/part" + std::to_string(index) + ".dat",
                       .data = std::string(20000 + index, static_cast<char>('a' + index % 26))});
  std::string program = program_bytes('p') + std::string(400000, 'q');
  server_.serve("setup.exe", program);
  server_.serve("notes.txt", "the same notes");
  server_.serve("tool.zip", testing::zip_archive(members));
  write_links({server_.http_url("setup.exe"), server_.http_url("chunked/notes.txt"),
               server_.http_url("tool.zip")});
  const std::vector<std::string> first = run();
  const auto identities = testing::identities_under(downloads_folder());
  ASSERT_EQ(identities.size(), 3u + members.size()) << joined(first);

  testing::recorded_placements record;
  const platform::system_calls real = system_;
  system_ = testing::recording_placements(real, record);
  const std::vector<std::string> second = run();
  EXPECT_EQ(second, first);
  EXPECT_EQ(testing::identities_under(downloads_folder()), identities);
  EXPECT_TRUE(record.synced.empty()) << record.synced.front();
  EXPECT_TRUE(record.placed.empty()) << record.placed.front();

  program[program.size() / 2] = 'X';
  server_.serve("setup.exe", program);
  members[7].data[members[7].data.size() / 2] = 'X';
  server_.serve("tool.zip", testing::zip_archive(members));
  record = {};
  run();
  EXPECT_EQ(testing::read_bytes(downloaded("setup.exe")), program);
  EXPECT_EQ(testing::read_bytes(downloaded(members[7].name)), members[7].data);
  std::set<std::filesystem::path> placed;
  for (const auto& path : record.placed) placed.insert(path.lexically_relative(downloads_folder()));
  EXPECT_EQ(placed, (std::set<std::filesystem::path>{"setup.exe", "tool.zip",
                                                       std::filesystem::path(members[7].name)}));
  EXPECT_EQ(record.synced.size(), 3u);
  auto after = testing::identities_under(downloads_folder());
  EXPECT_EQ(after.size(), identities.size()) << "a temporary file was left";
  for (const auto& [path, identity] : identities) {
    if (placed.count(path)) continue;
    EXPECT_EQ(after[path], identity) << path;
  }
}

// A download of announced length and an archive whose files can't fit in
// the room the disk has are not begun: the earlier files stay, nothing is
// half-written, and one line says how much is needed.
TEST_F(download_place_test, WhatCannotFitIsNotBegun) {
  server_.serve("big.bin", std::string(100000, 'n'));
  write_links({server_.http_url("big.bin")});
  testing::write_bytes(downloaded("big.bin"), "earlier");
  std::vector<testing::zip_member> members;
  for (const char* name : {"one.dat", "two.dat"})
    members.push_back({.name = name, .data = std::string(60000, 'z')});
  testing::write_bytes(downloaded("room.zip"), testing::zip_archive(members));
  testing::write_bytes(downloaded("one.dat"), "earlier");
  testing::leave_room(system_, downloads_folder(), 50000);
  const std::vector<std::string> lines = run();
  EXPECT_EQ(lines.size(), 4u) << joined(lines);
  EXPECT_TRUE(any_line_matches(
      lines, std::regex("Error downloading file: there is no room for '.*big\\.bin' from '" +
                        escaped(server_.http_url("big.bin")) +
                        "': it needs 100\\.0 kB and the disk has 50\\.0 kB free; the earlier file "
                        "was kept")))
      << joined(lines);
  EXPECT_TRUE(any_line_matches(
      lines, std::regex("Error unpacking archive '.*room\\.zip': its files need 120\\.0 kB more "
                        "room and the disk has 50\\.0 kB free; nothing was unpacked")))
      << joined(lines);
  EXPECT_EQ(testing::read_bytes(downloaded("big.bin")), "earlier");
  EXPECT_EQ(testing::read_bytes(downloaded("one.dat")), "earlier");
  EXPECT_EQ(testing::folder_entries(downloads_folder()),
            (std::vector<std::string>{"big.bin", "one.dat", "room.zip"}));
}

// A link in a download's place (a symbolic link, or a junction on Windows)
// is replaced by the download, as a plain file is; its target outside the
// download folder is never compared, written or marked, not even where it
// holds the bytes that arrive, which would leave a plain file in place. A
// failed download leaves the link, and its line says so.
TEST_F(download_place_test, ADownloadReplacesALinkInItsPlaceNeverItsTarget) {
  testing::temporary_folder outside;
  const std::optional<std::string> no_marks = testing::marks_unsupported_in(downloads_folder());
  const std::string body = "the downloaded bytes";
  enum class before { plain, file_link, folder_link };
  struct place_case {
    const char* name;
    std::string path;
    before place;
    // The plain file's bytes, or those of the link's target; nothing for a
    // link to nothing.
    std::optional<std::string> bytes;
    // The error line's ending, or nothing for success.
    std::optional<std::string> refusal;
  };
  const std::string page = R"(sent a web page \(text/html, \d+ bytes\), not the program its name says; )";
  const place_case cases[] = {
      {"a plain file of other bytes", "plain.txt", before::plain, "earlier", std::nullopt},
      {"a plain file of the same bytes", "same.txt", before::plain, body, std::nullopt},
      {"a link to a file outside", "to-file.txt", before::file_link, "outside", std::nullopt},
      {"a link to a file outside of the same bytes", "to-same.txt", before::file_link, body,
       std::nullopt},
      {"a link to a folder outside", "to-folder.txt", before::folder_link, "", std::nullopt},
      {"a link to nothing", "to-nothing.txt", before::file_link, std::nullopt, std::nullopt},
      {"a sign-in page over a plain file", "signin/kept.exe", before::plain, program_bytes('o'),
       page + "the earlier file was kept"},
      {"a sign-in page over a link", "signin/linked.exe", before::file_link, program_bytes('o'),
       page + "the link in its place was kept"},
  };
  std::vector<std::string> links;
  for (const place_case& c : cases) {
    const std::string file = c.path.substr(c.path.rfind('/') + 1);
    const std::filesystem::path target = outside.path() / file;
    if (!c.refusal) server_.serve(c.path, body);
    links.push_back(server_.http_url(c.path));
    std::optional<std::string> reason;
    switch (c.place) {
      case before::plain:
        testing::write_bytes(downloaded(file), *c.bytes);
        break;
      case before::file_link:
        if (c.bytes) testing::write_bytes(target, *c.bytes);
        reason = testing::make_file_link(downloaded(file), target);
        break;
      case before::folder_link:
        std::filesystem::create_directory(target);
        reason = testing::make_folder_link(downloaded(file), target);
        break;
    }
    if (reason) GTEST_SKIP() << *reason;
  }
  const auto identities = testing::identities_under(downloads_folder());
  write_links(links);
  const std::vector<std::string> lines = run();
  for (const place_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.path.substr(c.path.rfind('/') + 1);
    const std::filesystem::path target = outside.path() / file;
    if (c.refusal) {
      EXPECT_TRUE(any_line_matches(
          lines, std::regex("Error downloading file: '" + escaped(server_.http_url(c.path)) +
                            "' " + *c.refusal)))
          << joined(lines);
      EXPECT_EQ(testing::is_link(downloaded(file)), c.place == before::file_link);
      EXPECT_EQ(testing::read_bytes(downloaded(file)), c.bytes);
    } else {
      EXPECT_TRUE(any_line_matches(
          lines, std::regex("File '" + escaped(file) + "' downloaded successfully.*")))
          << joined(lines);
      EXPECT_FALSE(testing::is_link(downloaded(file)));
      EXPECT_EQ(testing::read_bytes(downloaded(file)), body);
      if (!no_marks) {
        EXPECT_EQ(testing::read_file_mark(downloaded(file)),
                  testing::internet_mark(server_.http_url(c.path)));
      }
    }
    if (c.place == before::plain) continue;
    if (c.place == before::folder_link) {
      EXPECT_TRUE(std::filesystem::is_empty(target));
    } else if (c.bytes) {
      EXPECT_EQ(testing::read_bytes(target), c.bytes);
      if (!no_marks) {
        EXPECT_EQ(testing::read_file_mark(target), std::nullopt);
      }
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
  // A plain file that holds the bytes already is left in place.
  EXPECT_EQ(testing::identities_under(downloads_folder()).at("same.txt"),
            identities.at("same.txt"));
}

// An archive unpacked by the run writes nothing through a link inside the
// download folder: a member under a folder link is refused with its line, a
// member in a file link's place replaces the link, and the members beside
// them are unpacked. The folder's pass still takes the entries that are
// links as it finds them: an archive kept elsewhere and linked into the
// folder is unpacked. The download folder itself may be a link, to another
// disk say; it is followed, as the user chose it.
TEST_F(download_place_test, AnArchiveWritesNothingThroughALinkInsideDownloads) {
  const struct {
    const char* name;
    bool downloads_is_a_link;
  } layouts[] = {{"Downloads a folder", false}, {"Downloads a link to a folder elsewhere", true}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    testing::temporary_folder outside;
    std::filesystem::remove_all(downloads_folder());
    const std::filesystem::path downloads =
        layout.downloads_is_a_link ? outside.path() / "elsewhere" : downloads_folder();
    std::filesystem::create_directory(downloads);
    if (layout.downloads_is_a_link) {
      if (const auto reason = testing::make_folder_link(downloads_folder(), downloads))
        GTEST_SKIP() << *reason;
    }
    std::filesystem::create_directory(outside.path() / "target");
    testing::write_bytes(outside.path() / "file.txt", "outside");
    testing::write_bytes(outside.path() / "kept.zip",
                         testing::zip_archive({{.name = "kept/readme.txt", .data = "kept"}}));
    for (const auto& reason :
         {testing::make_folder_link(downloads / "sub", outside.path() / "target"),
          testing::make_file_link(downloads / "linked.txt", outside.path() / "file.txt"),
          testing::make_file_link(downloads / "kept.zip", outside.path() / "kept.zip")}) {
      if (reason) GTEST_SKIP() << *reason;
    }
    server_.serve("tool.zip", testing::zip_archive({{.name = "plain/readme.txt", .data = "read me"},
                                                    {.name = "sub/planted.txt", .data = "planted"},
                                                    {.name = "linked.txt", .data = "unpacked"}}));
    write_links({server_.http_url("tool.zip")});
    const std::vector<std::string> lines = run();
    EXPECT_TRUE(any_line_matches(
        lines, std::regex("Error extracting 'sub/planted\\.txt' from '.*tool\\.zip': its folder "
                          "'sub' is a link, which unpacking never follows")))
        << joined(lines);
    EXPECT_EQ(testing::read_bytes(downloads / "plain" / "readme.txt"), "read me");
    EXPECT_EQ(testing::read_bytes(downloads / "kept" / "readme.txt"), "kept");
    EXPECT_FALSE(testing::is_link(downloads / "linked.txt"));
    EXPECT_EQ(testing::read_bytes(downloads / "linked.txt"), "unpacked");
    EXPECT_TRUE(testing::is_link(downloads / "sub"));
    EXPECT_TRUE(std::filesystem::is_empty(outside.path() / "target"));
    EXPECT_EQ(testing::read_bytes(outside.path() / "file.txt"), "outside");
    EXPECT_EQ(lines.size(), 4u) << joined(lines);
  }
}

// An archive's files that replace earlier ones free those files' room, but
// a link in a member's place frees nothing of its target, nor does a file
// that lies behind a link on a member's way: the archive is refused for
// want of room where the plain file would have let it in.
TEST_F(download_place_test, AFileBehindALinkFreesNoRoom) {
  testing::temporary_folder outside;
  const std::string big(60000, 'e');
  std::filesystem::create_directory(outside.path() / "target");
  testing::write_bytes(outside.path() / "target" / "big.dat", big);
  testing::write_bytes(outside.path() / "big.dat", big);
  struct room_case {
    const char* archive;
    std::string member;
    bool fits;
  };
  const room_case cases[] = {
      {"plain.zip", "plain.dat", true},
      {"file-link.zip", "file-link.dat", false},
      {"folder-link.zip", "sub/big.dat", false},
  };
  testing::write_bytes(downloaded("plain.dat"), big);
  for (const auto& reason :
       {testing::make_file_link(downloaded("file-link.dat"), outside.path() / "big.dat"),
        testing::make_folder_link(downloaded("sub"), outside.path() / "target")}) {
    if (reason) GTEST_SKIP() << *reason;
  }
  for (const room_case& c : cases)
    testing::write_bytes(downloaded(c.archive),
                         testing::zip_archive({{.name = c.member, .data = std::string(60000, 'n')}}));
  system_.free_space = [](const std::filesystem::path&) -> std::optional<std::uint64_t> {
    return 50000;
  };
  write_links({});
  const std::vector<std::string> lines = run();
  for (const room_case& c : cases) {
    SCOPED_TRACE(c.archive);
    EXPECT_EQ(any_line_matches(lines, std::regex("Error unpacking archive '.*" + escaped(c.archive) +
                                                 "': its files need 60\\.0 kB more room and the "
                                                 "disk has 50\\.0 kB free; nothing was unpacked")),
              !c.fits)
        << joined(lines);
  }
  EXPECT_EQ(lines.size(), 4u) << joined(lines);
  EXPECT_EQ(testing::read_bytes(downloaded("plain.dat")), std::string(60000, 'n'));
  EXPECT_EQ(testing::read_bytes(outside.path() / "big.dat"), big);
  EXPECT_EQ(testing::read_bytes(outside.path() / "target" / "big.dat"), big);
}

// A download is refused before its first byte only when its announced
// length is more than the room the disk has: one that fits exactly is
// saved, an earlier file of its name frees nothing (the new one is written
// beside it until complete), and one of no announced length is left to the
// disk's own answer.
TEST_F(download_place_test, ADownloadIsRefusedOnlyWhenItsLengthCantFit) {
  server_.serve("fits.bin", std::string(100000, 'n'));
  struct fit_case {
    const char* what;
    std::string path;
    std::optional<std::string> earlier;
    std::uint64_t room;
    // The line past the link, or nothing where the file is saved.
    std::optional<std::string> refusal;
  };
  const fit_case cases[] = {
      {"room for exactly its length", "fits.bin", std::nullopt, 100000, std::nullopt},
      {"room for a little less", "fits.bin", std::nullopt, 99900,
       "it needs 100.0 kB and the disk has 99.9 kB free; nothing was saved"},
      {"room for a little less, over an earlier file of its length", "fits.bin",
       std::string(100000, 'e'), 99900,
       "it needs 100.0 kB and the disk has 99.9 kB free; the earlier file was kept"},
      {"no announced length", "chunked/fits.bin", std::nullopt, 50000, std::nullopt},
  };
  for (const fit_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(downloads_folder());
    std::filesystem::create_directory(downloads_folder());
    if (c.earlier) testing::write_bytes(downloaded("fits.bin"), *c.earlier);
    const std::string link = server_.http_url(c.path);
    write_links({link});
    testing::leave_room(system_, downloads_folder(), c.room);
    const std::vector<std::string> lines = run();
    if (c.refusal) {
      EXPECT_TRUE(any_line_matches(
          lines, std::regex("Error downloading file: there is no room for '.*fits\\.bin' from '" +
                            escaped(link) + "': " + escaped(*c.refusal))))
          << joined(lines);
      EXPECT_EQ(testing::read_bytes(downloaded("fits.bin")), c.earlier);
    } else {
      EXPECT_TRUE(any_line_matches(lines, std::regex("File 'fits\\.bin' downloaded successfully.*")))
          << joined(lines);
      EXPECT_EQ(testing::read_bytes(downloaded("fits.bin")), std::string(100000, 'n'));
    }
    EXPECT_EQ(testing::folder_entries(downloads_folder()),
              c.refusal && !c.earlier ? std::vector<std::string>{}
                                      : std::vector<std::string>{"fits.bin"});
  }
}
#ifdef _WIN32
// A running program holds its own files. An unchanged member held so is left
// alone at once, with no line and no wait; a changed one is in use as ever.
TEST_F(download_place_test, AHeldMemberIsInUseOnlyWhenItChanged) {
  struct held_case {
    const char* name;
    std::string earlier;
    bool reported;
  };
  const held_case cases[] = {
      {"unchanged", "the same bytes", false},
      {"changed", "other bytes", true},
  };
  for (const held_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(downloads_folder());
    std::filesystem::create_directory(downloads_folder());
    write_links({});
    testing::write_bytes(downloaded("held.zip"),
                         testing::zip_archive({{.name = "app.dll", .data = "the same bytes"}}));
    testing::write_bytes(downloaded("app.dll"), c.earlier);
    int attempts = 0;
    const platform::system_calls real = system_;
    system_.files.replace = [&attempts, &real](const std::wstring& target,
                                               const std::wstring& source,
                                               const std::wstring& backup) {
      ++attempts;
      return real.files.replace(target, source, backup);
    };
    std::vector<std::string> lines;
    {
      const testing::file_held_elsewhere holder(downloaded("app.dll"), 60000);
      lines = run();
    }
    system_ = real;
    const bool reported = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("Error extracting 'app.dll' from '", 0) == 0;
    });
    EXPECT_EQ(reported, c.reported) << joined(lines);
    // Tried again after a pause, or not even once.
    EXPECT_EQ(attempts > 1, c.reported) << joined(lines);
    EXPECT_EQ(testing::read_bytes(downloaded("app.dll")), c.earlier);
  }
}
#endif

}  // namespace
}  // namespace kalvora
