#include "download/zip/zip_extraction.h"

#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/file_contents.h"
#include "tests/support/sample_bytes.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kalvora {
namespace {

namespace fs = std::filesystem;

// Made by scripts/deflate64_archive.py with 7-Zip from the members below.
const fs::path archives = platform::path_from_utf8(KALVORA_TEST_ARCHIVES);

// Four letters drawn from the noise: long repeats far back are worth a
// match to 7-Zip, and the archive stays small.
std::string letters(std::size_t size) {
  std::string data = testing::sample_noise(size);
  for (char& byte : data) byte = "acgt"[static_cast<unsigned char>(byte) & 3];
  return data;
}

// Six copies of 48000 letters, each with one letter changed: matches at
// distance 48000 run on through 4.4 windows.
std::string several_windows() {
  const std::string base = letters(48000);
  std::string data;
  for (std::size_t copy = 0; copy < 6; ++copy) {
    std::string changed = base;
    changed[copy * 7919] = 'N';
    data += changed;
  }
  return data + testing::sample_text(20000);
}

struct member {
  const char* name;
  std::string data;
};

// As scripts/deflate64_archive.py makes them.
std::vector<member> members() {
  return {
      {"far.txt", letters(33000) + letters(33000) + letters(49500) + letters(49500)},
      {"windows.txt", several_windows()},
      {"mixed.bin", testing::sample_text(30000) + testing::sample_noise(12000) +
                        testing::sample_text(30000)},
      {"empty.txt", ""},
  };
}

// As scripts/deflate64_archive.py makes them for deflate64_blocks.zip, in
// that order: 7-Zip at -mx=9 writes the first as dynamic, fixed, stored and
// fixed blocks, the second as dynamic blocks alone, and the third as
// stored, fixed, dynamic, fixed, dynamic blocks, so that the third member's
// first coded block is fixed after the second's dynamic ones.
std::vector<member> block_members() {
  using testing::sample_noise;
  using testing::sample_text;
  return {
      {"dynamic-fixed-stored-fixed.bin", sample_text(400) + sample_noise(4000) + sample_text(400)},
      {"dynamic-only.txt", sample_text(300) + letters(8000)},
      {"stored-fixed-dynamic-fixed.bin", sample_noise(3000) + sample_text(300) +
                                             sample_noise(3000) + sample_text(300) +
                                             sample_noise(3000)},
  };
}

std::vector<std::string> unpacked(const fs::path& archive, const fs::path& folder) {
  std::vector<std::string> lines;
  extract_zip(archive, folder, /*pinned=*/{},
              [&lines](std::string_view line) { lines.emplace_back(line); }, {},
              platform::real_system());
  return lines;
}

void expect_members(const fs::path& folder, const std::vector<member>& expected) {
  for (const member& one : expected) {
    const std::optional<std::string> bytes = testing::read_bytes(folder / one.name);
    ASSERT_TRUE(bytes) << one.name << " is missing";
    EXPECT_TRUE(*bytes == one.data) << one.name << ": " << bytes->size() << " bytes of "
                                    << one.data.size();
  }
}

#ifndef _WIN32
const fs::path real_archives = platform::path_from_utf8(KALVORA_REAL_ARCHIVES);

bool has_tool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` in `folder`, its output dropped.
void run_in(const fs::path& folder, const std::string& command) {
  ASSERT_EQ(std::system(("cd '" + folder.string() + "' && " + command + " >/dev/null").c_str()),
            0)
      << command;
}

// Every file unzip wrote in `theirs` is in `ours` with the same bytes; a
// link unzip made is a file holding its target, as Kalvora makes no links.
void expect_same_as_unzip(const fs::path& ours, const fs::path& theirs) {
  std::size_t compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(theirs)) {
    const fs::path relative = entry.path().lexically_relative(theirs);
    if (!entry.is_symlink() && entry.is_directory()) continue;
    const std::optional<std::string> bytes = testing::read_bytes(ours / relative);
    ASSERT_TRUE(bytes) << relative << " is missing";
    const std::string expected = entry.is_symlink()
                                     ? fs::read_symlink(entry.path()).string()
                                     : testing::read_bytes(entry.path()).value_or("");
    EXPECT_TRUE(*bytes == expected) << relative;
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}
#endif

// The archive 7-Zip made once, as Windows hosts and Wine have no 7-Zip to
// make it: every member lands byte for byte, the empty one (which 7-Zip
// stores) and the ones with matches past 32 KiB, stored blocks and 4.4
// windows of data alike.
TEST(Deflate64Archives, SevenZipMadeArchiveUnpacksByteForByte) {
  testing::temporary_folder folder;
  const fs::path archive = folder.path() / "deflate64.zip";
  fs::copy_file(archives / "deflate64.zip", archive);
  EXPECT_EQ(unpacked(archive, folder.path()), std::vector<std::string>{});
  expect_members(folder.path(), members());
}

// Blocks that change kind within a member and from one member to the next,
// as 7-Zip wrote them once: each member lands byte for byte, the fixed
// blocks after dynamic ones read by the fixed code again.
TEST(Deflate64Archives, BlocksThatChangeKindUnpackByteForByte) {
  testing::temporary_folder folder;
  const fs::path archive = folder.path() / "deflate64_blocks.zip";
  fs::copy_file(archives / "deflate64_blocks.zip", archive);
  EXPECT_EQ(unpacked(archive, folder.path()), std::vector<std::string>{});
  expect_members(folder.path(), block_members());
}

// The same members packed afresh by the 7-Zip at hand, which may choose
// its blocks otherwise than the one that made the checked-in archive.
TEST(Deflate64Archives, ArchivesSevenZipMakesNowUnpackByteForByte) {
#ifdef _WIN32
  GTEST_SKIP() << "7-Zip runs on the Linux host only; the checked-in archive stands in";
#else
  if (!has_tool("7zz")) GTEST_SKIP() << "7zz (Debian's package 7zip) is not installed";
  for (const std::vector<member>& packed : {members(), block_members()}) {
    testing::temporary_folder sources;
    std::string names;
    for (const member& one : packed) {
      testing::write_bytes(sources.path() / one.name, one.data);
      names += std::string(" ") + one.name;
    }
    const std::vector<std::string> levels = {"-mx=1", "-mx=9"};
    for (const std::string& level : levels) {
      SCOPED_TRACE(std::string(packed.front().name) + "...; " + level);
      testing::temporary_folder folder;
      const fs::path archive = folder.path() / "made.zip";
      run_in(sources.path(),
             "7zz a -tzip -mm=Deflate64 " + level + " '" + archive.string() + "'" + names);
      EXPECT_EQ(unpacked(archive, folder.path()), std::vector<std::string>{});
      expect_members(folder.path(), packed);
    }
  }
#endif
}

// unzip's output is the reference: for the 7-Zip-made archive and for the
// real archives with Deflate64 members, Kalvora writes the same bytes.
TEST(Deflate64Archives, UnpackedAsUnzipUnpacksThem) {
#ifdef _WIN32
  GTEST_SKIP() << "unzip runs on the Linux host only";
#else
  if (!has_tool("unzip")) GTEST_SKIP() << "unzip is not installed";
  std::vector<fs::path> sources = {archives / "deflate64.zip"};
  for (const char* name : {"la-test_read_format_zip_deflate64.zip",
                           "la-test_read_format_zip_mac_metadata_deflate64.zip"})
    if (fs::exists(real_archives / name)) sources.push_back(real_archives / name);
  for (const fs::path& source : sources) {
    SCOPED_TRACE(source.filename().string());
    testing::temporary_folder ours;
    testing::temporary_folder theirs;
    const fs::path archive = ours.path() / source.filename();
    fs::copy_file(source, archive);
    EXPECT_EQ(unpacked(archive, ours.path()), std::vector<std::string>{});
    fs::remove(archive);
    run_in(theirs.path(), "unzip -qq -o '" + source.string() + "'");
    expect_same_as_unzip(ours.path(), theirs.path());
  }
#endif
}

}  // namespace
}  // namespace kalvora
