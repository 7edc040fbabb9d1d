#include "download/zip/zip_extraction.h"

#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "platform/text/system_message.h"
#include "tests/support/file_links.h"
#include "tests/support/file_marks.h"
#include "tests/support/recorded_syncs.h"
#include "tests/support/sample_bytes.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::zip_member;

// Every test unpacks "test.zip" into the fresh folder that holds it, as the
// download run does.
class ZipExtraction : public ::testing::Test {
 protected:
  // The system the test runs on, handed in here once as the program's entry
  // hands in its own; tests put their answers into it call by call.
  ZipExtraction() : system_(platform::real_system()) {}

  fs::path archive() const { return folder_.path() / "test.zip"; }

  void extract(const std::vector<zip_member>& members,
               const testing::zip_directory_layout& layout = {}) {
    testing::write_bytes(archive(), testing::zip_archive(members, layout));
    extract_existing(system_);
  }

  void extract_existing(const platform::system_calls& system) {
    extract_zip(archive(), folder_.path(), pinned_,
                [this](std::string_view line) { lines_.emplace_back(line); }, {}, system);
  }

  std::string member_line(const std::string& name, const std::string& reason) const {
    return "Error extracting '" + name + "' from '" + platform::utf8_from_path(archive()) + "': " + reason;
  }

  std::string member_line_start(const std::string& name) const {
    return member_line(name, "");
  }

  std::optional<std::string> content(const std::string& relative_utf8) const {
    return read_bytes(folder_.path() / platform::path_from_utf8(relative_utf8));
  }

  // Everything in the folder, folders with a trailing "/", so a leftover
  // temporary file or a stray file shows up.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
      const fs::path relative = entry.path().lexically_relative(folder_.path());
      std::string name = platform::utf8_from_path(relative.generic_u8string());
      if (entry.is_directory() && !entry.is_symlink()) name += '/';
      names.insert(name);
    }
    return names;
  }

  testing::temporary_folder folder_;
  platform::system_calls system_;
  // The names that links of the run pin, which extract() passes on.
  pinned_names pinned_;
  std::vector<std::string> lines_;
};

// Info-ZIP's extended timestamp (0x5455) with its three times and its Unix
// owner (0x7875) in a local header; the directory's timestamp holds one time
// and no owner, so the two extra lengths differ, as in the archives of
// Info-ZIP, macOS and git archive.
std::string infozip_local_extra() {
  std::string extra = {'\x55', '\x54', 13, 0, 7};
  extra += std::string(12, '\x5e');
  extra += {'\x75', '\x78', 11, 0, 1, 4};
  extra += std::string(4, '\xe8');
  extra += {4};
  extra += std::string(4, '\xe8');
  return extra;
}

std::string infozip_directory_extra() {
  std::string extra = {'\x55', '\x54', 5, 0, 7};
  return extra + std::string(4, '\x5e');
}

TEST_F(ZipExtraction, EveryMethodGivesBackTheData) {
  // Larger than one block, so every member is read in several pieces.
  const std::string data = testing::sample_text(300 * 1024);
  struct method_case {
    const char* name;
    testing::zip_method method;
    std::string data;
    std::string local_extra = {};
    std::string directory_extra = {};
    testing::zip_descriptor descriptor = testing::zip_descriptor::none;
  };
  const method_case cases[] = {
      {"stored.bin", testing::zip_stored, data},
      {"deflate.bin", testing::zip_deflate, data},
      {"bzip2.bin", testing::zip_bzip2, data},
      {"lzma.bin", testing::zip_lzma, data},
      {"zstandard.bin", testing::zip_zstandard, data},
      // Deflate's decoder keeps its own buffers between blocks: many blocks
      // of stored bytes in and unpacked data out, Deflate's own stored
      // blocks, and 8 MiB out of the first 8 KiB in.
      {"deflate-large.bin", testing::zip_deflate, testing::sample_text(3 << 20)},
      {"deflate-noise.bin", testing::zip_deflate, testing::sample_noise(1 << 20)},
      {"deflate-zeros.bin", testing::zip_deflate, std::string(8 << 20, '\0')},
      {"empty.txt", testing::zip_deflate, ""},
      // The shapes that real packers give a member: the data starts after the
      // local header's own extra fields, and its sizes and CRC-32 come from
      // the directory, not from a local header that leaves them zero.
      {"infozip.txt", testing::zip_deflate, "Info-ZIP", infozip_local_extra(),
       infozip_directory_extra()},
      {"infozip-stored.txt", testing::zip_stored, "stored after extra fields",
       infozip_local_extra(), infozip_directory_extra()},
      {"streamed.txt", testing::zip_deflate, data, {}, {},
       testing::zip_descriptor::with_signature},
      {"streamed-unsigned.txt", testing::zip_deflate, data, {}, {},
       testing::zip_descriptor::without_signature},
      {"streamed-stored.txt", testing::zip_stored, "stored, streamed", infozip_local_extra(), {},
       testing::zip_descriptor::without_signature},
  };
  std::vector<zip_member> members;
  for (const method_case& c : cases)
    members.push_back({.name = c.name, .data = c.data, .method = c.method,
                       .directory_extra = c.directory_extra, .local_extra = c.local_extra,
                       .descriptor = c.descriptor});
  // Some packers store an empty file as Deflate with no bytes at all.
  members.push_back({.name = "no-stream.txt", .data = "", .method = testing::zip_deflate,
                     .stored_bytes = ""});
  // Zip64 as packers write it for a large archive, offsets only, and for a
  // file of unknown size, sizes too, the stored one second.
  const struct {
    const char* name;
    testing::zip_directory_layout layout;
  } layouts[] = {{"plain", {}},
                 {"Zip64 offsets", {.zip64 = true}},
                 {"Zip64 offsets and sizes", {.zip64 = true, .zip64_sizes = true}}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    lines_.clear();
    extract(members, layout.layout);

    EXPECT_EQ(lines_, std::vector<std::string>{});
    for (const method_case& c : cases) EXPECT_TRUE(content(c.name) == c.data) << c.name;
    EXPECT_EQ(content("no-stream.txt"), "");
    // The archive stores 2020-01-01 as every member's time; it is not applied.
    EXPECT_GT(fs::last_write_time(folder_.path() / "stored.bin"),
              fs::last_write_time(archive()) - std::chrono::hours(1));
    EXPECT_TRUE(fs::exists(archive()));
  }
}

// libarchive 3.6.2 decodes Zstandard into a buffer of ZSTD_DStreamOutSize()
// bytes, 128 KiB, and took a frame that ends just as that buffer is full for
// one that goes on, reporting "Truncated zstd file body". Sizes on and
// around its multiples, and members of several frames (as Python's zipfile
// may write them), come back whole, their CRC-32 checked.
TEST_F(ZipExtraction, ZstandardMembersAreDecodedToTheirEnd) {
  constexpr std::size_t buffer = 128 * 1024;
  struct zstandard_case {
    std::string name;
    std::string data;
    std::optional<std::string> stored = std::nullopt;
  };
  std::vector<zstandard_case> cases;
  for (const std::size_t size : {buffer - 1, buffer, buffer + 1, 2 * buffer, 3 * buffer,
                                 8 * buffer, 8 * buffer + 1})
    cases.push_back({"size-" + std::to_string(size) + ".bin", testing::sample_text(size)});
  // Frames of a buffer each, the second of noise that Zstandard stores as it is.
  const std::string first = testing::sample_text(buffer);
  const std::string second = testing::sample_noise(buffer);
  cases.push_back({"frames.bin", first + second,
                   testing::zip_compress(testing::zip_zstandard, first) +
                       testing::zip_compress(testing::zip_zstandard, second)});
  cases.push_back({"empty.bin", ""});

  std::vector<zip_member> members;
  for (const zstandard_case& c : cases)
    members.push_back({.name = c.name, .data = c.data, .method = testing::zip_zstandard,
                       .stored_bytes = c.stored});
  members.push_back({.name = "bad-crc.bin", .data = testing::sample_text(buffer),
                     .method = testing::zip_zstandard, .wrong_crc = true});
  extract(members);

  ASSERT_EQ(lines_.size(), 1u) << ::testing::PrintToString(lines_);
  EXPECT_EQ(lines_[0].rfind(member_line("bad-crc.bin", "ZIP bad CRC: "), 0), 0u) << lines_[0];
  for (const zstandard_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(content(c.name) == c.data);
  }
  EXPECT_FALSE(fs::exists(folder_.path() / "bad-crc.bin"));
}

TEST_F(ZipExtraction, NamesAreUtf8WithBit11AndCodePage437Without) {
  struct name_case {
    const char* what;
    std::string stored;
    std::uint16_t flags;
    std::string expected;
  };
  const name_case cases[] = {
      {"code page 437", "\x81" "ber \x9c.txt", 0, "über £.txt"},
      {"UTF-8 with bit 11", "na\xc3\xafve \xe2\x82\xac.txt", testing::zip_utf8_name_flag, "naïve €.txt"},
      {"UTF-8 bytes without bit 11 read as 437", "\xc3\xa9.txt", 0, "├⌐.txt"},
  };
  std::vector<zip_member> members;
  for (const name_case& c : cases)
    members.push_back({.name = c.stored, .data = c.what, .flags = c.flags});
  extract(members);

  EXPECT_EQ(lines_, std::vector<std::string>{});
  for (const name_case& c : cases) EXPECT_EQ(content(c.expected), c.what) << c.what;
}

TEST_F(ZipExtraction, PathsAreMadeRelativeAndSafe) {
  struct path_case {
    const char* stored;
    const char* expected;
  };
  const path_case cases[] = {
      {"/absolute/a.txt", "absolute/a.txt"},
      {"C:\\drive\\b.txt", "drive/b.txt"},
      {"d:c.txt", "c.txt"},
      {"\\\\server\\share\\d.txt", "d.txt"},
      {"//server/share/in/e.txt", "in/e.txt"},
      {"../../f.txt", "f.txt"},
      {"g/./h/../g.txt", "g/h/g.txt"},
      {"back\\slash\\h.txt", "back/slash/h.txt"},
      {"q:<>|\"?*.txt", "______.txt"},
      {"seven<>|\"?*:.txt", "seven_______.txt"},
      {"sub/C:/i.txt", "sub/C_/i.txt"},
      {"trail. . /j.txt. .", "trail/j.txt"},
      {"dots/.../k.txt", "dots/k.txt"},
      {"empty//parts///l.txt", "empty/parts/l.txt"},
      {" lead/ m.txt", " lead/ m.txt"},
      {"///n.txt", "n.txt"},
      {"ab:o.txt", "ab_o.txt"},
  };
  std::vector<zip_member> members;
  for (const path_case& c : cases) members.push_back({.name = c.stored, .data = c.stored});
  extract(members);

  EXPECT_EQ(lines_, std::vector<std::string>{});
  for (const path_case& c : cases) EXPECT_EQ(content(c.expected), c.stored) << c.stored;
}

TEST_F(ZipExtraction, MemberWithNothingLeftOfItsPathIsReported) {
  // Lines name each member as the directory stores it.
  const char* const refused[] = {
      "", "/", "..", "../..", "./", "C:", "C:\\", "\\\\server\\share\\",
      "\\\\server\\share\\..\\.\\", ". . .", " ", "./ ./.. /",
  };
  std::vector<zip_member> members;
  for (const char* stored : refused) members.push_back({.name = stored, .data = "x"});
  members.push_back({.name = "kept.txt", .data = "kept"});
  extract(members);

  std::vector<std::string> expected;
  for (const char* stored : refused)
    expected.push_back(member_line(stored, "nothing is left of its path"));
  EXPECT_EQ(lines_, expected);
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "kept.txt"}));
}

TEST_F(ZipExtraction, FolderMembersAreCreated) {
  extract({{.name = "empty/"},
           {.name = "win\\style\\"},
           {.name = "made/for/file.txt", .data = "deep"},
           {.name = "made/"}});

  EXPECT_EQ(lines_, std::vector<std::string>{});
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "empty/", "win/", "win/style/",
                                              "made/", "made/for/", "made/for/file.txt"}));
}

// Old MS-DOS and Windows packers wrote a folder as an empty member with the
// directory attribute and no trailing separator; the members inside it
// unpack as other readers unpack them. Unix's attributes are no such mark.
TEST_F(ZipExtraction, FoldersMarkedByMsDosAttributesHoldTheirMembers) {
  constexpr std::uint16_t made_on_ms_dos = zip::version_deflate;
  constexpr std::uint16_t made_on_ntfs = (10 << 8) | zip::version_deflate;
  constexpr std::uint32_t dos_directory = 0x10;
  extract({{.name = "GAME", .made_by = made_on_ms_dos, .external_attributes = dos_directory},
           {.name = "GAME\\SAVES", .made_by = made_on_ntfs, .external_attributes = dos_directory},
           {.name = "GAME\\SETUP.EXE", .data = "MZ", .made_by = made_on_ms_dos},
           {.name = "GAME\\SAVES\\SLOT1.DAT", .data = "slot", .made_by = made_on_ms_dos},
           {.name = "unix", .made_by = testing::zip_made_by_unix,
            .external_attributes = dos_directory}});

  EXPECT_EQ(lines_, std::vector<std::string>{});
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "GAME/", "GAME/SAVES/", "GAME/SETUP.EXE",
                                              "GAME/SAVES/SLOT1.DAT", "unix"}));
  EXPECT_EQ(content("GAME/SAVES/SLOT1.DAT"), "slot");
}

TEST_F(ZipExtraction, ThingsInTheWayAreReportedAndLeftAlone) {
  fs::create_directory(folder_.path() / "folder");
  testing::write_bytes(folder_.path() / "file", "existing");
  extract({{.name = "folder", .data = "would replace a folder"},
           {.name = "file/", .data = ""},
           {.name = "file/inside.txt", .data = "under a file"},
           {.name = "after.txt", .data = "after"}});

  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[0], member_line("folder", "a folder of that name is in the way"));
  EXPECT_EQ(lines_[1].rfind(member_line_start("file/"), 0), 0u) << lines_[1];
  EXPECT_EQ(lines_[2].rfind(member_line_start("file/inside.txt"), 0), 0u) << lines_[2];
  EXPECT_EQ(content("file"), "existing");
  EXPECT_EQ(content("after.txt"), "after");
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "folder/", "file", "after.txt"}));
}

// No member takes the place of a file that a link of the run pins: not by
// its name, nor by that name in other ASCII letter case, nor by another
// name of the same file (a hard link; on Windows also its short name),
// whatever it holds; the room asked for leaves the refused members out,
// and the members of other names are unpacked.
TEST_F(ZipExtraction, NoMemberTakesAPinnedFilesPlace) {
  const fs::path setup = folder_.path() / "setup-installer.exe";
  testing::write_bytes(setup, "pinned");
  fs::create_hard_link(setup, folder_.path() / "alias.exe");
  pinned_ = {"setup-installer.exe"};
  const std::string large(100000, 'm');
  std::vector<zip_member> refused = {{.name = "setup-installer.exe", .data = large},
                                     {.name = "SETUP-Installer.EXE", .data = large},
                                     {.name = "alias.exe", .data = "pinned"}};
  std::string short_name;
#ifdef _WIN32
  std::wstring short_path(MAX_PATH, L'\0');
  const DWORD length = GetShortPathNameW(setup.c_str(), short_path.data(), MAX_PATH);
  ASSERT_GT(length, 0u);
  short_path.resize(length);
  short_name = platform::utf8_from_path(fs::path(short_path).filename());
  ASSERT_NE(short_name, "setup-installer.exe") << "the volume keeps no short names";
  refused.push_back({.name = short_name, .data = large});
#endif
  std::vector<zip_member> members = refused;
  members.push_back({.name = "readme.txt", .data = "read me"});
  members.push_back({.name = "docs/setup-installer.exe", .data = "a copy to read"});
  system_.free_space = [](const fs::path&) -> std::optional<std::uint64_t> { return 50000; };

  extract(members);

  ASSERT_EQ(lines_.size(), refused.size());
  for (std::size_t index = 0; index < refused.size(); ++index) {
    // A short name of Windows' own shape ("SETUP-~1.EXE") is refused by its
    // shape before its place is asked; Wine's ("SETU~" and three letters or
    // digits of a hash), by the file's identity.
    if (refused[index].name == short_name) {
      EXPECT_EQ(lines_[index].rfind(member_line_start(short_name), 0), 0u) << lines_[index];
      continue;
    }
    EXPECT_EQ(lines_[index], member_line(refused[index].name,
                                         "it would take the place of 'setup-installer.exe', "
                                         "which a link of this run pins to its SHA-256"));
  }
  EXPECT_EQ(content("setup-installer.exe"), "pinned");
  EXPECT_EQ(content("readme.txt"), "read me");
  EXPECT_EQ(content("docs/setup-installer.exe"), "a copy to read");
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "setup-installer.exe", "alias.exe",
                                              "readme.txt", "docs/", "docs/setup-installer.exe"}));
}

TEST_F(ZipExtraction, LaterMemberReplacesEarlierFile) {
  testing::write_bytes(folder_.path() / "same.txt", "from before");
  extract({{.name = "same.txt", .data = "first"},
           {.name = "dir/x.txt", .data = "one"},
           {.name = "dir\\x.txt", .data = "two", .method = testing::zip_deflate},
           {.name = "same.txt", .data = "second"}});

  EXPECT_EQ(lines_, std::vector<std::string>{});
  EXPECT_EQ(content("same.txt"), "second");
  EXPECT_EQ(content("dir/x.txt"), "two");
}

// A member over an earlier file takes its place only once its bytes are on
// the disk, or a power cut right after the move could leave the earlier
// file's name on an empty one; a member where nothing stood loses nothing
// and skips the wait. A sync that fails leaves the earlier file.
TEST_F(ZipExtraction, AMemberReplacesAnEarlierFileOnlyOnceItsBytesAreOnTheDisk) {
  const fs::path earlier = folder_.path() / "same.txt";
  testing::write_bytes(earlier, "from before");
  testing::write_bytes(archive(), testing::zip_archive({{.name = "new.txt", .data = "fresh"},
                                                        {.name = "same.txt", .data = "member"}}));
  std::vector<testing::recorded_sync> syncs;
  extract_existing(testing::recording_syncs(system_, earlier, syncs));
  EXPECT_EQ(lines_, std::vector<std::string>{});
  EXPECT_EQ(syncs, (std::vector<testing::recorded_sync>{{"member", "from before"}}));
  EXPECT_EQ(content("same.txt"), "member");

  testing::write_bytes(earlier, "from before");
  testing::write_bytes(archive(), testing::zip_archive({{.name = "same.txt", .data = "lost"},
                                                        {.name = "later.txt", .data = "later"}}));
  const std::error_code dying_disk = std::make_error_code(std::errc::io_error);
  syncs.clear();
  extract_existing(testing::recording_syncs(system_, earlier, syncs, dying_disk));
  EXPECT_EQ(lines_, std::vector<std::string>{
                        member_line("same.txt", platform::error_text(dying_disk))});
  EXPECT_EQ(content("same.txt"), "from before");
  EXPECT_EQ(content("later.txt"), "later");
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "new.txt", "same.txt", "later.txt"}));
}

// Members are written in the order the central directory lists them, even
// where their data stands in another order in the archive.
TEST_F(ZipExtraction, CentralDirectoryOrderDecides) {
  const std::vector<zip_member> members = {
      {.name = "same.txt", .data = "stored first"},
      {.name = "a/b.txt", .data = "inside"},
      {.name = "../", .data = ""},
      {.name = "a", .data = "file a"},
      {.name = "same.txt", .data = "stored last", .method = testing::zip_deflate},
      {.name = "..", .data = ""}};
  for (const bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "Zip64" : "plain");
    lines_.clear();
    fs::remove_all(folder_.path() / "a");
    extract(members, {.order = {4, 3, 5, 2, 1, 0}, .zip64 = zip64});

    EXPECT_EQ(content("same.txt"), "stored first");
    // "a" came first as a file, so the folder that "a/b.txt" needs is refused.
    EXPECT_EQ(content("a"), "file a");
    ASSERT_EQ(lines_.size(), 3u);
    EXPECT_EQ(lines_[0], member_line("..", "nothing is left of its path"));
    EXPECT_EQ(lines_[1], member_line("../", "nothing is left of its path"));
    EXPECT_EQ(lines_[2].rfind(member_line_start("a/b.txt"), 0), 0u) << lines_[2];
    EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "same.txt", "a"}));
  }
}

TEST_F(ZipExtraction, StopsAtOnceWhenAskedToAndLeavesNoTemporary) {
  testing::write_bytes(archive(), testing::zip_archive({{.name = "first.txt", .data = "first"},
                                                        {.name = "large.bin", .data = testing::sample_text(1 << 20)},
                                                        {.name = "last.txt", .data = "last"}}));
  int blocks_of_large = 0;
  extract_zip(
      archive(), folder_.path(), /*pinned=*/{},
      [this](std::string_view line) { lines_.emplace_back(line); },
      [&] {
        if (fs::exists(folder_.path() / "first.txt")) ++blocks_of_large;
        return blocks_of_large < 3;
      },
      system_);
  EXPECT_EQ(lines_, std::vector<std::string>{});
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "first.txt"}));
}

TEST_F(ZipExtraction, CrcMismatchKeepsTheEarlierFileAndLeavesNoTemporary) {
  testing::write_bytes(folder_.path() / "keep.txt", "original");
  extract({{.name = "keep.txt", .data = testing::sample_text(200 * 1024), .method = testing::zip_deflate, .wrong_crc = true},
           {.name = "new.txt", .data = "stored", .wrong_crc = true},
           {.name = "good.txt", .data = "good"}});

  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0].rfind(member_line_start("keep.txt") + "ZIP bad CRC", 0), 0u) << lines_[0];
  EXPECT_EQ(lines_[1].rfind(member_line_start("new.txt") + "ZIP bad CRC", 0), 0u) << lines_[1];
  EXPECT_EQ(content("keep.txt"), "original");
  EXPECT_EQ(content("good.txt"), "good");
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "keep.txt", "good.txt"}));
}

TEST_F(ZipExtraction, SymbolicLinkBecomesAnOrdinaryFile) {
  extract({{.name = "escape",
            .data = "..",
            .made_by = testing::zip_made_by_unix,
            .external_attributes = testing::zip_unix_symbolic_link},
           {.name = "escape/outside.txt", .data = "must not leave the folder"}});

  EXPECT_FALSE(fs::is_symlink(folder_.path() / "escape"));
  EXPECT_EQ(content("escape"), "..");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].rfind(member_line_start("escape/outside.txt"), 0), 0u) << lines_[0];
  EXPECT_FALSE(fs::exists(folder_.path().parent_path() / "outside.txt"));
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "escape"}));
}

// A link inside the folder may lead anywhere on the disk. A member whose
// folder, at any depth, is a link (a symbolic link; on Windows a junction,
// which any user may make) is refused with a line that names the link, and
// so is a folder member in a link's place, whatever the link points to; the
// same members under plain folders are unpacked. The link stays as it was,
// and nothing reaches its target.
TEST_F(ZipExtraction, AMembersFolderIsNeverALink) {
  testing::temporary_folder outside;
  const fs::path target = outside.path() / "target";
  fs::create_directories(target);
  fs::create_directories(folder_.path() / "plain" / "deep");
  struct folder_case {
    const char* name;
    // The link made inside the folder, to `target` unless it stays inside.
    const char* link;
    bool to_inside;
    std::string member;
    // The link that the member's line names; nothing for none.
    std::optional<std::string> refused_at;
  };
  const folder_case cases[] = {
      {"a plain folder", nullptr, false, "plain/planted.txt", std::nullopt},
      {"a link to a folder outside", "sub", false, "sub/planted.txt", "sub"},
      {"a plain folder deeper down", nullptr, false, "plain/deep/more/planted.txt", std::nullopt},
      {"a link deeper down", "plain/link", false, "plain/link/more/planted.txt", "plain/link"},
      {"a folder member in a plain folder's place", nullptr, false, "plain/deep/", std::nullopt},
      {"a folder member in a link's place", "folder-link", false, "folder-link/", "folder-link"},
      {"a link that stays inside the folder", "inner", true, "inner/planted.txt", "inner"},
  };
  std::vector<zip_member> members;
  for (const folder_case& c : cases) {
    if (c.link) {
      const fs::path link = folder_.path() / platform::path_from_utf8(c.link);
      if (const auto reason = testing::make_folder_link(link, c.to_inside ? folder_.path() / "plain" / "deep" : target))
        GTEST_SKIP() << *reason;
    }
    members.push_back({.name = c.member, .data = c.member.back() == '/' ? "" : "planted"});
  }
  testing::write_bytes(archive(), testing::zip_archive(members));
  extract_existing(system_);

  std::vector<std::string> expected;
  for (const folder_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused_at) {
      expected.push_back(member_line(
          c.member, "its folder '" + *c.refused_at + "' is a link, which unpacking never follows"));
      EXPECT_TRUE(testing::is_link(folder_.path() / platform::path_from_utf8(c.link)));
    } else if (c.member.back() == '/') {
      EXPECT_TRUE(fs::is_directory(folder_.path() / platform::path_from_utf8(c.member)));
    } else {
      EXPECT_EQ(content(c.member), "planted");
    }
  }
  EXPECT_EQ(lines_, expected);
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_FALSE(fs::exists(folder_.path() / "plain" / "deep" / "planted.txt"));
}

// A member whose own place is a link takes the link's place, as bsdtar and
// rename() replace a link: the link's target, a file or folder outside, the
// archive itself or nothing at all, is never compared, written or marked,
// even where it holds the member's bytes already. A plain file in the place
// is replaced, or left as it is when it holds the bytes.
TEST_F(ZipExtraction, AMemberReplacesALinkInItsPlaceNeverItsTarget) {
  testing::temporary_folder outside;
  const std::optional<std::string> no_marks = testing::marks_unsupported_in(folder_.path());
  struct place_case {
    const char* name;
    std::string member;
    // What stands in the member's place before: a plain file with these
    // bytes, or else a link to `target`.
    std::optional<std::string> plain;
    fs::path target;
    // The target's bytes, a folder where it is empty, or nothing.
    std::optional<std::string> target_bytes;
  };
  const place_case cases[] = {
      {"a plain file of other bytes", "plain.txt", "earlier", {}, std::nullopt},
      {"a plain file of the member's bytes", "same.txt", "member bytes", {}, std::nullopt},
      {"a link to a file outside", "to-file.txt", std::nullopt, outside.path() / "file.txt",
       "outside"},
      {"a link to a file outside of the member's bytes", "to-same.txt", std::nullopt,
       outside.path() / "same.txt", "member bytes"},
      {"a link to a folder outside", "to-folder", std::nullopt, outside.path() / "folder", ""},
      {"a link to nothing", "to-nothing.txt", std::nullopt, outside.path() / "nothing.txt",
       std::nullopt},
      {"a link to the archive", "to-archive.zip", std::nullopt, archive(), std::nullopt},
  };
  std::vector<zip_member> members;
  for (const place_case& c : cases) {
    const fs::path place = folder_.path() / c.member;
    if (c.plain) {
      testing::write_bytes(place, *c.plain);
    } else {
      const bool to_folder = c.target_bytes && c.target_bytes->empty();
      if (to_folder) {
        fs::create_directory(c.target);
      } else if (c.target_bytes) {
        testing::write_bytes(c.target, *c.target_bytes);
      }
      const auto reason = to_folder ? testing::make_folder_link(place, c.target)
                                    : testing::make_file_link(place, c.target);
      if (reason) GTEST_SKIP() << *reason;
    }
    members.push_back({.name = c.member, .data = "member bytes"});
  }
  testing::write_bytes(archive(), testing::zip_archive(members));
  if (!no_marks) testing::write_file_mark(archive(), 3, "https://example.com/test.zip");
  const std::string archive_bytes = *read_bytes(archive());
  extract_existing(system_);

  EXPECT_EQ(lines_, std::vector<std::string>{});
  for (const place_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(testing::is_link(folder_.path() / c.member));
    EXPECT_EQ(content(c.member), "member bytes");
    if (c.plain) continue;
    if (c.target_bytes && c.target_bytes->empty()) {
      EXPECT_TRUE(fs::is_directory(c.target));
      EXPECT_TRUE(fs::is_empty(c.target));
    } else if (c.target_bytes) {
      EXPECT_EQ(read_bytes(c.target), c.target_bytes);
      if (!no_marks) {
        EXPECT_EQ(testing::read_file_mark(c.target), std::nullopt);
      }
    } else if (c.target != archive()) {
      EXPECT_FALSE(fs::exists(c.target));
    }
  }
  EXPECT_EQ(read_bytes(archive()), archive_bytes);
}

TEST_F(ZipExtraction, UnreadableMembersAreReportedAndTheRestExtracted) {
  extract({{.name = "secret.txt", .data = "secret", .flags = testing::zip_encrypted_flag,
            .stored_bytes = std::string(12, '\x55') + "ciphertext"},
           {.name = "wavpack.wv", .data = "audio", .method = 97, .stored_bytes = "xyz"},
           {.name = "bad\xff.txt", .data = "not UTF-8", .flags = testing::zip_utf8_name_flag},
           {.name = "/test.zip", .data = "the archive's own name"},
           {.name = "plain.txt", .data = "plain"}});

  ASSERT_EQ(lines_.size(), 4u);
  EXPECT_EQ(lines_[0].rfind(member_line_start("secret.txt"), 0), 0u) << lines_[0];
  EXPECT_EQ(lines_[1].rfind(member_line_start("wavpack.wv"), 0), 0u) << lines_[1];
  // Bytes that are not UTF-8 are shown as U+FFFD.
  EXPECT_EQ(lines_[2], member_line("bad\uFFFD.txt", "its name is flagged as UTF-8 but is not"));
  EXPECT_EQ(lines_[3], member_line("/test.zip", "it would replace the archive itself"));
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "plain.txt"}));
}

// A Unicode-path extra field (0x7075): version 1, the CRC-32 of the name it
// replaces (left zero here), then the name.
std::string unicode_path_extra(const std::string& name) {
  std::string extra = {'\x75', '\x70', static_cast<char>(5 + name.size()), '\0', '\1', 0, 0, 0, 0};
  return extra + name;
}

// The directory's names hold, decoded by its own flag bit 11; a local header
// that names another file, which the next run could open as an installer,
// is refused, and so is every encrypted member, a link included. A local
// name in other separators or other capitals (as MS-DOS packers wrote it)
// names the same file on Windows; beyond ASCII the volume's case rules
// decide, so there a difference is refused still.
TEST_F(ZipExtraction, TheCentralDirectoryIsTheArchivesWord) {
  extract({{.name = "readme.txt", .data = "read me", .directory_extra = unicode_path_extra("setup.exe")},
           {.name = "notes.txt", .data = "MZ", .local_name = "setup1.exe"},
           {.name = "same\\path.txt", .data = "separators differ", .local_name = "same/path.txt"},
           {.name = "Tools/Setup.exe", .data = "case differs", .local_name = "TOOLS/SETUP.EXE"},
           {.name = "\xc3\xa9t\xc3\xa9.txt", .data = "beyond ASCII", .flags = testing::zip_utf8_name_flag,
            .local_name = "\xc3\x89T\xc3\x89.txt"},
           {.name = "\x81" "ber.txt", .data = "437", .local_name = "\xc3\xbc" "ber.txt"},
           {.name = "secret-link", .data = "../outside", .flags = testing::zip_encrypted_flag,
            .made_by = testing::zip_made_by_unix,
            .external_attributes = testing::zip_unix_symbolic_link,
            .stored_bytes = std::string(12, '\x55') + "ciphertext"},
           {.name = "aes.txt", .data = "aes", .method = 99, .stored_bytes = "encrypted"}});

  ASSERT_EQ(lines_.size(), 5u);
  EXPECT_EQ(lines_[0], member_line("notes.txt", "its local header names another file, 'setup1.exe'"));
  EXPECT_EQ(lines_[1], member_line("été.txt", "its local header names another file, 'ÉTÉ.txt'"));
  EXPECT_EQ(lines_[2], member_line("über.txt", "its local header names another file, '├╝ber.txt'"));
  EXPECT_EQ(lines_[3], member_line("secret-link", "it is encrypted, and encrypted members are not unpacked"));
  EXPECT_EQ(lines_[4], member_line("aes.txt", "it is encrypted, and encrypted members are not unpacked"));
  EXPECT_EQ(content("readme.txt"), "read me");
  EXPECT_EQ(content("same/path.txt"), "separators differ");
  // The directory's spelling names the file.
  EXPECT_EQ(content("Tools/Setup.exe"), "case differs");
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "readme.txt", "same/", "same/path.txt",
                                              "Tools/", "Tools/Setup.exe"}));
}

// A file may hold more than one end record: an archive appended to another,
// or one in another's comment. It unpacks as the archive that unzip, bsdtar
// and Python show, the one whose record stands nearest the end, or not at
// all; never as an earlier one that a scanner was not shown.
TEST_F(ZipExtraction, OfSeveralEndRecordsTheLastOneDecides) {
  const std::string first = testing::zip_archive({{.name = "first.txt", .data = "first"}});
  const std::vector<zip_member> second = {{.name = "second.exe", .data = "MZ second"}};
  // A record that lists one entry where the file has none.
  const std::string forged_record = testing::zip_archive(
      {}, {.claimed_count = 1, .claimed_directory_size = zip::directory_entry_size,
           .claimed_comment_length = 0xFFFF});
  struct several_case {
    const char* what;
    std::string bytes;
    std::set<std::string> listing;
    std::string refusal;
  };
  const several_case cases[] = {
      {"an archive appended to another", first + testing::zip_archive(second),
       {"test.zip", "second.exe"}, ""},
      {"the last record's comment runs past the end of the file",
       first + testing::zip_archive(second, {.claimed_comment_length = 100}),
       {"test.zip", "second.exe"}, ""},
      {"an archive in another's comment",
       testing::zip_archive({{.name = "first.txt", .data = "first"}},
                            {.comment = testing::zip_archive(second)}),
       {"test.zip", "second.exe"}, ""},
      {"a forged record in the comment",
       testing::zip_archive({{.name = "first.txt", .data = "first"}}, {.comment = forged_record}),
       {"test.zip"}, "entry 1 of its central directory is damaged"},
      {"a record cut short after an archive", first + forged_record.substr(0, 12),
       {"test.zip"}, "its last end-of-central-directory record is cut short"},
  };
  for (const several_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_.path());
    fs::create_directories(folder_.path());
    testing::write_bytes(archive(), c.bytes);
    try {
      extract_existing(system_);
      EXPECT_EQ(c.refusal, "");
    } catch (const archive_error& error) {
      EXPECT_EQ(std::string(error.what()), "Error reading archive '" +
                                               platform::utf8_from_path(archive()) + "': " + c.refusal);
    }
    EXPECT_EQ(lines_, std::vector<std::string>{});
    EXPECT_EQ(listing(), c.listing);
    if (c.listing.contains("second.exe")) {
      EXPECT_EQ(content("second.exe"), "MZ second");
    }
  }
}

TEST_F(ZipExtraction, ArchiveThatCantBeReadThrows) {
  const std::string good = testing::zip_archive({{.name = "a.txt", .data = "a"}});
  struct damaged_case {
    const char* what;
    std::optional<std::string> bytes;
  };
  const damaged_case cases[] = {
      {"not an archive", "just some text, not a ZIP archive"},
      {"empty file", ""},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"central directory cut", good.substr(0, good.size() - 10)},
      {"missing", std::nullopt},
  };
  const std::string start = "Error reading archive '" + platform::utf8_from_path(archive()) + "': ";
  for (const damaged_case& c : cases) {
    fs::remove(archive());
    if (c.bytes) testing::write_bytes(archive(), *c.bytes);
    try {
      extract_existing(system_);
      ADD_FAILURE() << c.what << ": no archive_error";
    } catch (const archive_error& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(start, 0), 0u) << c.what << ": " << message;
      EXPECT_GT(message.size(), start.size()) << c.what;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.what;
    }
  }
  EXPECT_EQ(lines_, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(folder_.path() / "a.txt"));
}

// Memory running out, or any other failure that is no fault of the archive,
// ends the archive with its one line and leaves no temporary file behind, so
// a pass through a folder can go on with the next archive.
TEST_F(ZipExtraction, FailureOutsideTheArchiveEndsItWithOneLine) {
  struct failure_case {
    const char* what;
    std::function<void()> fail;
    std::string reason;
  };
  const failure_case cases[] = {
      {"memory running out", [] { throw std::bad_alloc(); },
       "there is not enough memory to unpack it"},
      {"another failure", [] { throw std::runtime_error("the observer broke"); },
       "the observer broke"},
  };
  testing::write_bytes(archive(), testing::zip_archive({{.name = "first.txt", .data = "first"},
                                                        {.name = "large.bin", .data = testing::sample_text(1 << 20)}}));
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder_.path() / "first.txt");
    int blocks_of_large = 0;
    try {
      extract_zip(
          archive(), folder_.path(), /*pinned=*/{},
          [this](std::string_view line) { lines_.emplace_back(line); },
          [&] {
            if (fs::exists(folder_.path() / "first.txt") && ++blocks_of_large == 2) c.fail();
            return true;
          },
          system_);
      ADD_FAILURE() << "no archive_error";
    } catch (const archive_error& error) {
      EXPECT_EQ(std::string(error.what()),
                "Error reading archive '" + platform::utf8_from_path(archive()) + "': " + c.reason);
    }
    EXPECT_EQ(lines_, std::vector<std::string>{});
    EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "first.txt"}));
  }
}

// Each member's data is read from where the directory puts it, so damage in
// one member leaves the members after it readable.
TEST_F(ZipExtraction, DamagedDataIsReportedAndTheNextMemberStillExtracted) {
  const std::string data = testing::sample_text(100 * 1024);
  const std::string deflated = testing::zip_compress(testing::zip_deflate, data);
  std::string overwritten = deflated;
  for (std::size_t i = overwritten.size() / 3; i < overwritten.size() / 2; ++i) overwritten[i] = '\xff';
  struct damage_case {
    const char* what;
    std::string stored;
    // The line's reason; empty where it depends on what the damage hits.
    std::string reason;
  };
  // The last three are single blocks with fixed codes, written bit by bit:
  // the final-block bit, then the block type, then the first code.
  const damage_case cases[] = {
      {"a third of the data overwritten", overwritten, ""},
      {"a block of the reserved type 3", std::string("\x07\x00\x00\x00", 4),
       "its Deflate data is damaged: a block header is not valid"},
      {"a length code that stands for nothing (286)", std::string("\x1b\x03\x00\x00", 4),
       "its Deflate data is damaged: it holds a code that stands for nothing"},
      {"a match that reaches back before the start", std::string("\x03\x02\x00\x00", 4),
       "its Deflate data is damaged: it repeats bytes from before its start"},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.what);
    lines_.clear();
    for (const char* name : {"a.txt", "c.txt"}) fs::remove(folder_.path() / name);
    testing::write_bytes(folder_.path() / "b.txt", "original");
    testing::write_bytes(archive(), testing::zip_archive(
        {{.name = "a.txt", .data = "a"},
         {.name = "b.txt", .data = data, .method = testing::zip_deflate, .stored_bytes = c.stored},
         {.name = "c.txt", .data = "c"}}));
    extract_existing(system_);

    ASSERT_EQ(lines_.size(), 1u);
    if (c.reason.empty()) {
      EXPECT_EQ(lines_[0].rfind(member_line_start("b.txt"), 0), 0u) << lines_[0];
    } else {
      EXPECT_EQ(lines_[0], member_line("b.txt", c.reason));
    }
    EXPECT_EQ(content("a.txt"), "a");
    EXPECT_EQ(content("b.txt"), "original");
    EXPECT_EQ(content("c.txt"), "c");
    EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "a.txt", "b.txt", "c.txt"}));
  }
}

// A member takes the archive's own mark, zone and address alike: an archive
// from the intranet zone yields intranet files, not Internet ones, and an
// unmarked archive (made on this machine) yields unmarked files.
TEST_F(ZipExtraction, FilesCarryTheArchivesMark) {
  if (const auto reason = testing::marks_unsupported_in(folder_.path())) GTEST_SKIP() << *reason;
  struct mark_case {
    const char* name;
    std::optional<int> zone;
    std::string url;
  };
  static const mark_case cases[] = {
      {"unmarked archive", std::nullopt, ""},
      {"Internet zone", 3, "https://example.com/bundle.zip"},
      {"intranet zone", 1, "http://files.corp.example/bundle.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"test.zip", "setup.exe", "docs"}) fs::remove_all(folder_.path() / name);
    testing::write_bytes(archive(), testing::zip_archive(
        {{.name = "setup.exe", .data = "MZ"}, {.name = "docs/readme.txt", .data = "read me"}}));
    if (c.zone) testing::write_file_mark(archive(), *c.zone, c.url);
    const std::optional<testing::file_mark> archive_mark = testing::read_file_mark(archive());
    ASSERT_EQ(archive_mark.has_value(), c.zone.has_value());
    extract_existing(system_);
    EXPECT_TRUE(lines_.empty());
    for (const char* name : {"setup.exe", "docs/readme.txt"}) {
      EXPECT_EQ(testing::read_file_mark(folder_.path() / platform::path_from_utf8(name)),
                archive_mark)
          << name;
    }
  }
}

// A FAT stick or a share keeps no marks: the members still take their
// places, as a browser's downloads do there, and the archive gets one line
// that says so, however many members it has.
TEST_F(ZipExtraction, MembersThatCantBeMarkedAreUnpackedWithOneLine) {
  if (const auto reason = testing::marks_unsupported_in(folder_.path())) GTEST_SKIP() << *reason;
  testing::write_bytes(archive(), testing::zip_archive({{.name = "setup.exe", .data = "MZ"},
                                                        {.name = "docs/readme.txt", .data = "1"},
                                                        {.name = "docs/licence.txt", .data = "2"}}));
  testing::write_file_mark(archive(), 3, "https://example.com/bundle.zip");
  platform::system_calls system = system_;
  int attempts = 0;
  system.mark_file = [&attempts](const fs::path&, const platform::origin_mark&) {
    ++attempts;
    return std::optional<std::string>("the volume keeps no named streams");
  };
  extract_existing(system);

  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "Files unpacked from '" + platform::utf8_from_path(archive()) +
                        "' were saved without the mark of the internet: the volume keeps no "
                        "named streams"});
  EXPECT_EQ(content("setup.exe"), "MZ");
  EXPECT_EQ(content("docs/licence.txt"), "2");
  EXPECT_EQ(listing(), (std::set<std::string>{"test.zip", "setup.exe", "docs/", "docs/readme.txt",
                                              "docs/licence.txt"}));
}

}  // namespace
}  // namespace kalvora
