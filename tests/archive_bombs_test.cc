/*
 * Feeds forged and damaged ZIP archives to extract_zip and compares the lines it reports and the
 * files it leaves with exact expectations. The fixture writes the bytes as bomb.zip in a temporary
 * folder, unpacks them there and, where the system tells its peak memory, bounds how far that
 * grew. One test walks a table of archives that lie about sizes, counts and offsets; the other
 * makes writes fail past 1 MiB. Both read the outcome from lines_, which the next extraction
 * clears, so lines needed later have to be copied first.
 */
#include "download/zip/zip_extraction.h"

#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/full_disk.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace kalvora {
namespace {

namespace fs = std::filesystem;
using testing::zip_member;

// The process's peak resident memory in bytes, where the system tells it.
std::optional<std::uint64_t> peak_memory() {
#ifdef _WIN32
  // Without a figure, extract leaves out its memory check.
  return std::nullopt;
#else
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  // Linux gives ru_maxrss in units of 1024 bytes.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

// Far below every size these archives claim or would unpack to.
constexpr std::uint64_t memory_allowance = 64 << 20;

// Holds one temporary folder for a whole test, so files from one extraction are still there at the
// next unless the test removes them.
class ArchiveBombs : public ::testing::Test {
 protected:
  // The system the test runs on, handed in here once as the program's entry
  // hands in its own; tests put their answers into it call by call.
  ArchiveBombs() : system_(platform::real_system()) {}

  // The archive lies in the very folder it is unpacked into, which is why files() has to leave it
  // out.
  fs::path archive() const { return folder_.path() / "bomb.zip"; }

  // Unpacks `bytes` as bomb.zip; the lines go to lines_, and each member the
  // directory lists is either extracted or has its line.
  void extract(const std::string& bytes,
               const platform::system_calls& system) {
    lines_.clear();
    testing::write_bytes(archive(), bytes);
    // Taken after the archive has been built and written, so that work is not charged to the
    // extraction. The peak never falls: the difference is how far this extraction pushed it past
    // the highest point the process had reached before.
    const std::optional<std::uint64_t> before = peak_memory();
    try {
      const extraction_summary summary = extract_zip(
          archive(), folder_.path(), /*pinned=*/{},
          [this](std::string_view line) { lines_.emplace_back(line); },
          {}, system);
      // With 5000 entries sharing one header, 4999 lines and 1 extracted member make up the 5000
      // listed. A member dropped without a line, or one reported twice, breaks the sum.
      EXPECT_EQ(lines_.size() + summary.extracted, summary.listed);
    } catch (const archive_error& error) {
      // An archive refused as a whole must fail before any member is reported. Its message then
      // goes into lines_ too, so that a test compares both kinds of refusal in the same way.
      EXPECT_EQ(lines_, std::vector<std::string>{});
      lines_.push_back(error.what());
    }
    if (before) {
      EXPECT_LT(*peak_memory() - *before, memory_allowance);
    }
  }

  // Files in the folder besides the archive, a leftover temporary included.
  std::set<std::string> files() const {
    // A set, because the directory iterator promises no order. Folders count as entries too, and
    // names are relative to the temporary folder.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path()))
      if (entry.path() != archive())
        names.insert(platform::utf8_from_path(entry.path().lexically_relative(folder_.path())));
    return names;
  }

  // With an empty reason this gives just the beginning of the line, for a test that doesn't fix
  // the wording after it.
  std::string member_line(const std::string& name, const std::string& reason) const {
    return "Error extracting '" + name + "' from '" + platform::utf8_from_path(archive()) +
           "': " + reason;
  }

  std::string archive_line(const std::string& reason) const {
    return "Error reading archive '" + platform::utf8_from_path(archive()) + "': " + reason;
  }

  testing::temporary_folder folder_;
  platform::system_calls system_;
  std::vector<std::string> lines_;
};

// The local record of a member: its header and data, as the archive holds
// them before the directory.
std::string local_record(const zip_member& member) {
  // The archive starts with the member's record: 30 fixed bytes, the name, then the compressed
  // data. The data is compressed a second time only to learn its length, so this suits a member
  // whose stored bytes are not overridden.
  const std::string whole = testing::zip_archive({member});
  return whole.substr(0, 30 + member.name.size() + testing::zip_compress(
      static_cast<testing::zip_method>(member.method), member.data).size());
}

TEST_F(ArchiveBombs, ForgedSizesAndSharedBytesAreRefusedWithinBounds) {
  const std::string megabyte(1 << 20, '\0');
  const zip_member zeros{.name = "zeros.bin", .data = megabyte, .method = testing::zip_deflate};
  const zip_member after{.name = "after.txt", .data = "after"};
  // Becomes the data of outer.bin, where it starts at byte 39 of the archive, after that member's
  // 30 fixed header bytes and 9-byte name. That is the offset at which inner.exe is listed.
  const std::string inner = local_record({.name = "inner.exe", .data = "MZ inner"});

  struct bomb_case {
    const char* what;
    // A function, so each archive is built only when its case runs and the large ones are not all
    // held at once.
    std::function<std::string()> archive;
    // What each line says, in order; the files left in the folder.
    std::vector<std::string> lines;
    std::set<std::string> files;
  };
  // The first of the 5000 entries is extracted; the other 4999 get this line.
  const std::vector<std::string> shared_lines(
      4999, member_line("zeros.bin", "its data overlaps that of a member listed before it"));
  const bomb_case cases[] = {
      {"a member that expands far beyond its declared size",
       [&] {
         // 64 MiB of zeros behind a claim of 1024 bytes. No part of bomb.bin may stay in the
         // folder, and after.txt shows that the run goes on.
         return testing::zip_archive(
             {{.name = "bomb.bin", .data = "", .method = testing::zip_deflate,
               .stored_bytes = testing::deflated_zeros(std::uint64_t{64} << 20),
               .declared_size = 1024},
              after});
       },
       {member_line("bomb.bin", "it unpacks to more than the 1024 bytes that the directory declares")},
       {"after.txt"}},
      {"a member that declares 4 GiB for a few bytes",
       [&] {
         // 0xFFFFFFFE is the largest size a plain 32-bit field can state, as 0xFFFFFFFF refers the
         // reader to the Zip64 field. The member is refused for its claim, not for the 4 bytes it
         // holds.
         return testing::zip_archive(
             {{.name = "claims.bin", .data = "tiny", .declared_size = 0xFFFFFFFEu}, after});
       },
       {member_line("claims.bin", "it declares 4294967294 bytes, more than the " +
                                      std::to_string(unpacked_bytes_floor) +
                                      " bytes left of what this archive may unpack to")},
       {"after.txt"}},
      {"an archive of 2 MiB may declare more than the floor",
       [&] {
         // The filler makes the archive large enough for a claim of 1.5 GiB (3 << 29 = 1610612736)
         // to be let through. The member is then decoded, and the line reports the 4 bytes found.
         return testing::zip_archive(
             {{.name = "filler.bin", .data = std::string(2 << 20, 'f')},
              {.name = "claims.bin", .data = "tiny", .method = testing::zip_deflate,
               .declared_size = std::uint64_t{3} << 29}});
       },
       {member_line("claims.bin", "it unpacks to 4 of the 1610612736 bytes that the directory declares")},
       {"filler.bin"}},
      {"a member that declares more than its data holds",
       [&] {
         return testing::zip_archive(
             {{.name = "short.bin", .data = "tiny", .method = testing::zip_deflate,
               .declared_size = 1 << 20},
              after});
       },
       {member_line("short.bin", "it unpacks to 4 of the 1048576 bytes that the directory declares")},
       {"after.txt"}},
      {"a Deflate stream cut short by its compressed size",
       [&] {
         // A Deflate stream marks its own last block, so half a stream is known to be incomplete
         // whatever size is declared.
         const std::string stored = testing::zip_compress(testing::zip_deflate, megabyte);
         return testing::zip_archive(
             {{.name = "cut.bin", .data = megabyte, .method = testing::zip_deflate,
               .stored_bytes = stored.substr(0, stored.size() / 2)},
              after});
       },
       {member_line("cut.bin", "its compressed data ends before its Deflate stream does")},
       {"after.txt"}},
      {"a Deflate stream followed by bytes its compressed size counts in",
       [&] {
         // The tail is 8 bytes long, the number in the expected line, and begins with the
         // signature of a local header.
         return testing::zip_archive(
             {{.name = "padded.bin", .data = megabyte, .method = testing::zip_deflate,
               .stored_bytes = testing::zip_compress(testing::zip_deflate, megabyte) + "PK\x03\x04more"},
              after});
       },
       {member_line("padded.bin", "its Deflate stream ends 8 bytes before its compressed data does")},
       {"after.txt"}},
      {"a member that declares less than its data holds",
       [&] {
         return testing::zip_archive(
             {{.name = "long.bin", .data = megabyte, .method = testing::zip_deflate,
               .declared_size = 10},
              after});
       },
       {member_line("long.bin", "it unpacks to more than the 10 bytes that the directory declares")},
       {"after.txt"}},
      {"a Zstandard member that expands beyond its declared size",
       [&] {
         return testing::zip_archive(
             {{.name = "bomb.zst", .data = megabyte, .method = testing::zip_zstandard,
               .declared_size = 1024},
              after});
       },
       {member_line("bomb.zst", "it unpacks to more than the 1024 bytes that the directory declares")},
       {"after.txt"}},
      {"a Zstandard frame cut short by its compressed size",
       [&] {
         const std::string stored = testing::zip_compress(testing::zip_zstandard, megabyte);
         return testing::zip_archive(
             {{.name = "cut.zst", .data = megabyte, .method = testing::zip_zstandard,
               .stored_bytes = stored.substr(0, stored.size() - 3)},
              after});
       },
       {member_line("cut.zst", "its compressed data ends before its Zstandard frame does")},
       {"after.txt"}},
      {"a Zstandard frame followed by bytes its compressed size counts in",
       [&] {
         // Zstandard data may consist of several frames in a row, so the tail is read as the start
         // of another one. Hence a decoder's error here, where the Deflate case counts the bytes
         // left over.
         return testing::zip_archive(
             {{.name = "padded.zst", .data = megabyte, .method = testing::zip_zstandard,
               .stored_bytes = testing::zip_compress(testing::zip_zstandard, megabyte) + "PK\x03\x04more"},
              after});
       },
       {member_line("padded.zst", "its Zstandard data can't be decoded: Unknown frame descriptor")},
       {"after.txt"}},
      {"5000 directory entries sharing one local header",
       [&] {
         // The order lists member 0 5000 times, so a small file would unpack to 5000 MiB if each
         // entry were honoured.
         return testing::zip_archive({zeros}, {.order = std::vector<std::size_t>(5000, 0)});
       },
       shared_lines,
       {"zeros.bin"}},
      {"a member whose data holds another listed member",
       [&] {
         // inner.exe is listed at its record inside outer.bin's data.
         return testing::zip_archive(
             {{.name = "outer.bin", .data = inner},
              {.name = "inner.exe", .data = "MZ inner", .listed_offset = 30 + 9}});
       },
       {member_line("inner.exe", "its data overlaps that of a member listed before it")},
       {"outer.bin"}},
      // Found by fuzzing: liblzma allocated the whole dictionary up front.
      {"an LZMA member whose properties ask for a 4 GiB dictionary",
       [&] {
         std::string stored = testing::zip_compress(testing::zip_lzma, "small text");
         // In a ZIP member, LZMA data opens with 2 bytes of version, 2 of properties size and 1 of
         // coder settings; the dictionary size fills the 4 bytes from offset 5. The member is
         // sound otherwise and must unpack, so what this case tests is the memory bound in
         // extract.
         stored.replace(5, 4, "\xff\xff\xff\xff");
         return testing::zip_archive(
             {{.name = "dictionary.txt", .data = "small text", .method = testing::zip_lzma,
               .stored_bytes = stored}});
       },
       {},
       {"dictionary.txt"}},
      {"a directory that claims 65,535 members",
       [&] { return testing::zip_archive({after}, {.claimed_count = 0xFFFE}); },
       {archive_line("its central directory claims 65534 members, more than its 55 bytes can hold")},
       {}},
      {"a Zip64 directory that claims 2^32 members",
       [&] {
         // A directory entry takes at least 46 bytes, so 67 bytes hold one at most. The false
         // count condemns the whole archive: not even after.txt is extracted.
         return testing::zip_archive({after}, {.zip64 = true, .claimed_count = std::uint64_t{1} << 32});
       },
       {archive_line("its central directory claims 4294967296 members, more than its 67 bytes can hold")},
       {}},
      {"a directory larger than the file",
       [&] { return testing::zip_archive({after}, {.claimed_directory_size = 1 << 30}); },
       {archive_line("its central directory would begin before the start of the file")},
       {}},
      {"a member listed past the end of the file",
       [&] {
         // The offset lies 1 GiB into a tiny file. The directory itself can be read, so only this
         // member is lost.
         return testing::zip_archive({{.name = "far.txt", .data = "far", .listed_offset = 1 << 30},
                                      after});
       },
       {member_line("far.txt", "its local header is missing or damaged")},
       {"after.txt"}},
      {"a truncated archive",
       [&] {
         // A ZIP file is read from the record at its end, which the first half lacks, so nothing
         // is extracted although zeros.bin comes first.
         const std::string whole = testing::zip_archive({zeros, after});
         return whole.substr(0, whole.size() / 2);
       },
       {archive_line("no end of a central directory was found; it is not a ZIP archive or is cut short")},
       {}},
  };
  for (const bomb_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, or its after.txt would pass for this one's.
    for (const std::string& file : files()) fs::remove(folder_.path() / file);
    extract(c.archive(), system_);
    EXPECT_EQ(lines_, c.lines);
    EXPECT_EQ(files(), c.files);
  }
}

// A write that fails part-way, as on a full disk, costs only that member:
// the file it would replace stays, and the next member and the next archive
// are still unpacked.
TEST_F(ArchiveBombs, WriteFailureMidMemberKeepsTheEarlierFileAndGoesOn) {
  testing::write_bytes(folder_.path() / "keep.bin", "original");
  // 4 MiB unpacked is well past the 1 MiB limit, but a run of one letter deflates to a few
  // kilobytes. It has to: extract writes bomb.zip itself while the process limit is in force.
  const std::string first = testing::zip_archive(
      {{.name = "keep.bin", .data = std::string(4 << 20, 'x'), .method = testing::zip_deflate},
       {.name = "small.txt", .data = "small"}});
  const std::string second = testing::zip_archive({{.name = "next.txt", .data = "next"}});

#ifdef _WIN32
  // Windows has no file size limit for a process; the disk fills up in the
  // system calls instead.
  platform::system_calls full_disk = system_;
  testing::fill_disk_after(full_disk, 1 << 20);
  extract(first, full_disk);
  const std::vector<std::string> first_lines = lines_;
  extract(second, full_disk);
#else
  // Beyond the limit, a write fails with EFBIG instead of raising SIGXFSZ.
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = previous;
  // Only the soft limit is lowered. With the hard limit as it was, the process may raise the soft
  // one again afterwards.
  limited.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  extract(first, system_);
  // The next extract call clears lines_.
  const std::vector<std::string> first_lines = lines_;
  extract(second, system_);
  // The limit and the signal handler belong to the whole process, so they are put back before the
  // assertions below, the first of which can leave the test.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previous_handler);
#endif

  ASSERT_EQ(first_lines.size(), 1u);
  // A position of 0 means that the line begins with this text; the reason after it is left open.
  EXPECT_EQ(first_lines[0].rfind(member_line("keep.bin", ""), 0), 0u) << first_lines[0];
  EXPECT_EQ(lines_, std::vector<std::string>{});
  EXPECT_EQ(testing::read_bytes(folder_.path() / "keep.bin"), "original");
  // The exact set also rules out a leftover temporary file from the failed write.
  EXPECT_EQ(files(), (std::set<std::string>{"keep.bin", "small.txt", "next.txt"}));
}

}  // namespace
}  // namespace kalvora
