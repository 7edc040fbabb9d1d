/*
 * Unpacks a folder of real ZIP archives one after the other and holds the outcome against two
 * sources: the archive's own directory for what lands on the disk, and a table of expected
 * refusals for what doesn't. The fixture skips the test where the corpus is absent and hands out
 * the archives in sorted order. For an archive that can be read, the lines of the extraction are
 * walked in step with the directory's entries, so that an entry leads either to a look-up in the
 * table or to a check on the disk. Flags kept across all archives mark the rows that were met, and
 * a row left unmarked at the end fails the test too.
 */
#include "download/zip/byte_source.h"
#include "download/zip/central_directory.h"
#include "download/zip/crc32.h"
#include "download/zip/member_path.h"
#include "download/zip/member_plan.h"
#include "download/zip/unpack_messages.h"
#include "download/zip/zip_extraction.h"

#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/file_contents.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kalvora {
namespace {

namespace fs = std::filesystem;

// Archives from the test suites of other ZIP readers: damaged, hostile and
// odd ones that no packer of ours would write.
const fs::path real_archives = platform::path_from_utf8(KALVORA_REAL_ARCHIVES);

// A member that is not unpacked, or an archive that is not read at all (its
// member empty), with words of the reason its line gives and why other
// readers (unzip, bsdtar, Python's zipfile) agree or not.
struct refusal {
  const char* archive;
  // Compared whole with the name that the member's plan shows, so a folder keeps its closing
  // slash: "a/b/" is another row than "a/b".
  const char* member;
  // Looked for anywhere within the reason, so a row needs only the words that tell this refusal
  // from others, such as "(6: imploded)".
  const char* reason;
  // Kept for whoever reads the table; the match goes by the other three fields.
  const char* others;
};

// What the others were seen to do (unzip 6.0, bsdtar 3.6, Python 3.11's
// zipfile), where several rows share it.
const char* const encrypted =
    "unzip and bsdtar ask for the password and Python needs one; Kalvora asks none";
const char* const no_end_record =
    "unzip and Python find no end record either; bsdtar reads the local headers one by one "
    "and stops at damaged data";
// Shared by the rows of three archives, whose members are refused for their method alone, before
// the question of damaged data comes up.
const char* const imploded =
    "unzip unpacks the old Implode method; bsdtar and Python refuse it too";
// For the deflated members only. The stored ones have a text of their own, since bsdtar reports a
// wrong size there.
const char* const over_its_size =
    "Python finds a bad CRC-32, bsdtar cuts the file at the declared size and fails it, "
    "unzip writes all of it";
// The order of the rows is free, since the whole table is searched for each refusal. A row must be
// met at least once in a run, so one goes out when its member starts to unpack. The size
// 4294967301 in the row for hello.txt is 4 GiB (4294967296) plus the 5 bytes really stored. The
// backslash in "?\?)" keeps the two question marks and the bracket from being read as a trigraph
// where those are on.
const refusal expected_refusals[] = {
    {"go-dupdir.zip", "a/b/", "a file of that name is in the way",
     "a file 'a/b' came first, and unzip can't make the folder over it either"},
    {"go-dupdir.zip", "a/b/c", "the file 'a/b' is in the way of its folder",
     "as 'a/b/', with unzip"},
    {"go-readme.notzip.zip", "", "no end of a central directory was found",
     "a text file: unzip, bsdtar and Python see no archive either"},
    {"la-test_compat_zip_implode.zip", "EDIT.ZIP", "(6: imploded)", imploded},
    {"la-test_compat_zip_implode.zip", "4MAP.DOC", "(6: imploded)", imploded},
    {"la-test_compat_zip_implode.zip", "4MAP.EXE", "(6: imploded)", imploded},
    {"la-test_compat_zip_implode.zip", "PUTMAP.EXE", "(6: imploded)", imploded},
    {"la-test_compat_zip_implode.zip", "MAPDEF", "(6: imploded)", imploded},
    {"la-test_compat_zip_implode_realloc.zip", "VALIDATE.TXT", "(6: imploded)", imploded},
    {"la-test_compat_zip_implode_realloc.zip", "VALIDATE.C", "(6: imploded)", imploded},
    {"la-test_compat_zip_implode_realloc.zip", "MAKEFILE", "(6: imploded)", imploded},
    {"la-test_read_format_zip_implode.zip", "I.BIN", "(6: imploded)", imploded},
    {"la-test_read_data_into_fd_size_exceeds_declared_deflate.zip", "first",
     "it unpacks to more than the 10 bytes that the directory declares", over_its_size},
    {"la-test_read_data_into_fd_size_exceeds_declared_stored.zip", "first",
     "it unpacks to more than the 10 bytes that the directory declares",
     "Python finds a bad CRC-32, bsdtar a wrong size; unzip warns and writes all 20 bytes"},
    {"la-test_read_format_zip_size_exceeds_declared_deflate.zip", "first",
     "it unpacks to more than the 10 bytes that the directory declares", over_its_size},
    {"la-test_read_format_zip_size_exceeds_declared_stored.zip", "first",
     "it unpacks to more than the 10 bytes that the directory declares",
     "Python finds a bad CRC-32, bsdtar a wrong size; unzip warns and writes all 20 bytes"},
    {"la-test_read_format_zip.zip", "file2", "ZIP bad CRC: 0x3d66373a should be 0x78787878",
     "unzip, bsdtar and Python find the same bad CRC-32 (bsdtar leaves the bad file behind)"},
    {"la-test_read_format_zip_7075_utf8_paths.zip", "File 2 - \u00f6.txt",
     "its local header names another file, 'File 2 - xx.txt'",
     "Python refuses it too; unzip warns and takes the directory's name, bsdtar the Unicode "
     "path field's"},
    {"la-test_read_format_zip_7075_utf8_paths.zip", "File 3 - \u00e4.txt",
     "its local header names another file, 'File 3 - xx.txt'", "as 'File 2'"},
    {"la-test_read_format_zip_7075_utf8_paths.zip", "File 4 - \u00e5.txt",
     "its local header names another file, 'File 4 - xx.txt'",
     "as 'File 2', but bsdtar writes 'File 4 - xx.txt'"},
    {"la-test_read_format_zip_bz2_hang.zip", "", "no end of a central directory was found",
     no_end_record},
    {"la-test_read_format_zip_lzma_alone_leak.zip", "", "no end of a central directory was found",
     no_end_record},
    {"la-test_read_format_zip_malformed1.zip", "", "no end of a central directory was found",
     no_end_record},
    {"la-test_read_format_zip_ppmd8_crash_1.zip", "", "no end of a central directory was found",
     no_end_record},
    {"la-test_read_format_zip_ppmd8_crash_2.zip", "", "no end of a central directory was found",
     no_end_record},
    {"la-test_read_format_zip_zipx_lzma_oom.zip", "", "no end of a central directory was found",
     no_end_record},
    {"la-test_read_format_zip_extra_padding.zip", "", "no end of a central directory was found",
     "unzip and Python find no end record either; bsdtar, reading the local headers one by one, "
     "unpacks its one member"},
    {"la-test_read_format_zip_encryption_header.zip", "",
     "entry 1 of its central directory is damaged",
     "unzip, bsdtar and Python can't read its directory either"},
    {"la-test_read_format_zip_symlink_unsupported_compression.zip", "bad_symlink",
     "Unsupported ZIP compression method (200: ?\?)",
     "no method 200 exists: unzip, bsdtar and Python refuse it too"},
    {"la-test_read_format_zip_uncompressed_size_off_by_4gib.zip", "hello.txt",
     "it declares 4294967301 bytes, more than the 1073741824 bytes left",
     "Python takes the 5 stored bytes, unzip warns and does the same, bsdtar writes a file of "
     "4 GiB; a declared size is taken at its word, and this one is past the archive's bound"},
    {"la-test_read_format_zip_zero_stored_size.zip", "x.txt",
     "it unpacks to 0 of the 1 bytes that the directory declares",
     "Python writes an empty file, unzip warns and does the same, bsdtar writes one zero byte; "
     "the data is not what the directory promises"},
    {"la-test_read_format_zip_encrypted_symlink_aes.zip", "file.txt", "it is encrypted", encrypted},
    {"la-test_read_format_zip_encrypted_symlink_aes.zip", "link", "it is encrypted", encrypted},
    {"la-test_read_format_zip_encrypted_symlink_zipcrypto.zip", "link", "it is encrypted",
     encrypted},
    {"la-test_read_format_zip_encrypted_symlink_zipcrypto.zip", "file.txt", "it is encrypted",
     encrypted},
    {"la-test_read_format_zip_encryption.zip", "the_password_is_tester.txt", "it is encrypted",
     encrypted},
    {"la-test_read_format_zip_encryption_data.zip", "bar.txt", "it is encrypted",
     "strong encryption: bsdtar and Python refuse it, unzip asks for a password"},
    {"la-test_read_format_zip_encryption_data.zip", "foo.txt", "it is encrypted",
     "strong encryption: bsdtar and Python refuse it, unzip asks for a password"},
    {"la-test_read_format_zip_encryption_partially.zip", "foo.txt", "it is encrypted",
     "strong encryption: bsdtar and Python refuse it, unzip asks for a password"},
    {"la-test_read_format_zip_ppmd8_aes256_streaming.zip", "encrypted_file.txt",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_traditional_encryption_data.zip", "bar.txt", "it is encrypted",
     encrypted},
    {"la-test_read_format_zip_traditional_encryption_data.zip", "foo.txt", "it is encrypted",
     encrypted},
    {"la-test_read_format_zip_winzip_aes128.zip", "README", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256.zip", "README", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_stored.zip", "README", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large.zip", "Makefile", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large.zip", "NEWS", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large.zip", "README", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large.zip", "config.h", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_bzip2.zip", "Makefile",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_bzip2.zip", "NEWS", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_bzip2.zip", "README",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_bzip2.zip", "config.h",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_lzma.zip", "Makefile",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_lzma.zip", "NEWS", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_lzma.zip", "README",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_lzma.zip", "config.h",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_ppmd.zip", "Makefile",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_ppmd.zip", "NEWS", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_ppmd.zip", "README",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_ppmd.zip", "config.h",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_xz.zip", "Makefile",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_xz.zip", "NEWS", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_xz.zip", "README", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_xz.zip", "config.h",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_zstd.zip", "Makefile",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_zstd.zip", "NEWS", "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_zstd.zip", "README",
     "it is encrypted", encrypted},
    {"la-test_read_format_zip_winzip_aes256_large_zstd.zip", "config.h",
     "it is encrypted", encrypted},
};

// What an extraction left that it must not: anything beside its folder, a
// link, a temporary file.
std::vector<std::string> leftovers(const fs::path& around, const fs::path& folder) {
  // Texts rather than a yes or no, so that comparing with an empty list prints the stray paths
  // when it fails.
  std::vector<std::string> found;
  // This level alone is enough: the folder is the one entry the test itself made here, so whatever
  // else shows up came from a member that climbed out. The paths compare equal because both are
  // built from the same `around`.
  for (const auto& entry : fs::directory_iterator(around))
    if (entry.path() != folder) found.push_back("outside: " + platform::utf8_from_path(entry.path()));
  // By default this iterator doesn't enter folders behind symbolic links, so a link is reported
  // itself and the walk can't leave the folder through it.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Asks about the entry itself and not its target, so a link that leads nowhere is found too.
    if (entry.is_symlink()) found.push_back("link: " + platform::utf8_from_path(entry.path()));
    // Goes by the start of the last path component, so such a file is found in any subfolder,
    // whatever follows the prefix.
    if (platform::utf8_from_path(entry.path().filename()).starts_with(".kalvora-"))
      found.push_back("temporary: " + platform::utf8_from_path(entry.path()));
  }
  return found;
}

// What a member promises of the file it lands as.
struct promise {
  // Only names the member in a failure's message; the map's key says where the file is.
  std::string member;
  std::uint64_t size = 0;
  // Taken over the unpacked bytes, so it can be checked on the finished file without the archive.
  std::uint32_t crc32 = 0;
};

// A refusal as the run gave it, with its whole reason, where a row of the table holds just a part.
// The member is empty when the archive as a whole was refused.
struct actual_refusal {
  std::string member;
  std::string reason;
};

class RealArchives : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test's body from running, so archives() isn't called on a folder
  // that doesn't exist, where its iterator would throw.
  void SetUp() override {
    if (!fs::is_directory(real_archives))
      GTEST_SKIP() << "the shared archive corpus is not beside the source tree: " << real_archives;
  }

  static std::vector<fs::path> archives() {
    std::vector<fs::path> found;
    // Not recursive, and the extension is compared with its letter case: a file "x.ZIP" or one in
    // a subfolder is left out.
    for (const auto& entry : fs::directory_iterator(real_archives))
      if (entry.path().extension() == ".zip") found.push_back(entry.path());
    // A directory iterator promises no order; sorting makes the runs, and their failures, come in
    // the same order on each machine.
    std::sort(found.begin(), found.end());
    return found;
  }
};

// Each archive is unpacked from a copy in a fresh folder. Every member the
// directory lists either lands with the size and CRC-32 that the directory
// promises, read back from the disk, or has its line; the lines are exactly
// the table's.
TEST_F(RealArchives, EveryMemberLandsAsPromisedOrIsAListedRefusal) {
  const std::vector<fs::path> corpus = archives();
  // Without archives the loop below would check nothing, so an empty corpus ends the test here
  // with its real cause instead of a failure for each row of the table.
  ASSERT_FALSE(corpus.empty());
  // One flag per row, by the same index. It lives outside the loop over the archives because the
  // rows of one archive are met in its own turn and judged only after the last.
  std::vector<bool> seen(std::size(expected_refusals), false);
  // Marks the rows that fit a refusal and fails if none does. It changes `seen` through the
  // reference capture, which is what the check at the end reads.
  const auto check_refusal = [&](const std::string& archive, const actual_refusal& found) {
    bool listed = false;
    // Runs on after a match, so if two rows fit the same refusal both are marked and neither is
    // later taken for a stale one.
    for (std::size_t i = 0; i < std::size(expected_refusals); ++i) {
      const refusal& row = expected_refusals[i];
      if (archive == row.archive && found.member == row.member &&
          found.reason.find(row.reason) != std::string::npos) {
        seen[i] = listed = true;
      }
    }
    // The message has the form of a table row with the last field left blank, so a new refusal can
    // be copied into the table and explained there.
    EXPECT_TRUE(listed) << "an unlisted refusal: {\"" << archive << "\", \"" << found.member
                        << "\", \"" << found.reason << "\", \"\"},";
  };

  for (const fs::path& original : corpus) {
    const std::string name = platform::utf8_from_path(original.filename());
    SCOPED_TRACE(name);
    // Made anew for each archive, so no file of an earlier one can stand in the way or pass for a
    // member that landed. The extraction gets a folder inside it, which leaves room to see what
    // escapes.
    testing::temporary_folder around;
    const fs::path folder = around.path() / "Downloads";
    fs::create_directory(folder);
    const fs::path archive = folder / original.filename();
    fs::copy_file(original, archive);
    // The copy may take over a read-only mode from the corpus. The option `add` sets this one bit
    // and leaves the others; the default would replace them all and take the right to read away.
    fs::permissions(archive, fs::perms::owner_write, fs::perm_options::add);

    // Declared before the try block because the handler looks at it too.
    std::vector<std::string> lines;
    try {
      const extraction_summary summary = extract_zip(
          archive, folder, /*pinned=*/{},
          [&lines](std::string_view line) { lines.emplace_back(line); }, {},
          platform::real_system());
      // A member is either counted as extracted or has exactly one line: with 5 listed and 2
      // lines, 3 must have been extracted.
      EXPECT_EQ(lines.size() + summary.extracted, summary.listed);
    } catch (const archive_error& error) {
      // An archive refused as a whole must not have reported on single members before, so no line
      // may have come by the time of the exception.
      EXPECT_EQ(lines, std::vector<std::string>{}) << error.what();
      check_refusal(name, {"", error.what()});
      EXPECT_EQ(leftovers(around.path(), folder), std::vector<std::string>{});
      // The rest compares with the directory's entries, which such an archive doesn't give.
      continue;
    }
    // Member names come from the archive and may hold line breaks; one let through would make a
    // single report look like two.
    for (const std::string& line : lines)
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;

    // The lines come in the directory's order, one per member not unpacked;
    // of several members with one place, the last one unpacked holds it.
    const std::vector<directory_entry> entries = read_central_directory(*open_file_source(archive));
    // Points at the first line not yet matched to an entry and moves only on a match, which is how
    // the order of the lines is checked.
    std::size_t next_line = 0;
    std::map<fs::path, promise> promised;
    for (const directory_entry& entry : entries) {
      const member_plan plan = plan_member(entry);
      // Built with an empty reason, the line is just the part before it. A line that starts so
      // belongs to this entry, and what follows that length is the reason.
      const std::string start =
          member_failure_line(plan.shown_name, platform::utf8_from_path(archive), "");
      if (next_line < lines.size() && lines[next_line].starts_with(start)) {
        check_refusal(name, {plan.shown_name, lines[next_line].substr(start.size())});
        ++next_line;
        continue;
      }
      const fs::path place = place_in(folder, plan.path);
      // A folder has no size or CRC-32 to compare, so its presence is enough. The extraction is
      // already over, so this can be asked at once, while files wait until the last claim on their
      // place is known.
      if (plan.path.is_folder) {
        EXPECT_TRUE(fs::is_directory(place)) << plan.shown_name;
      } else {
        // Assigning by key replaces the promise of an earlier member with the same place: if two
        // entries lead to one file, it is held to the size and CRC-32 of the second.
        promised[place] = {plan.shown_name, entry.uncompressed_size, entry.crc32};
      }
    }
    // A line that fits no entry stops the count there, and the ones after it stay unmatched as
    // well, so the message shows the first that went wrong.
    EXPECT_EQ(next_line, lines.size()) << "a line for no member, or out of order: "
                                       << (next_line < lines.size() ? lines[next_line] : "");
    for (const auto& [place, promise] : promised) {
      const std::optional<std::string> bytes = testing::read_bytes(place);
      if (!bytes) {
        // Noted without ending the test, and the `continue` keeps the checks below from reading an
        // empty optional.
        ADD_FAILURE() << promise.member << " is missing";
        continue;
      }
      EXPECT_EQ(bytes->size(), promise.size) << promise.member;
      // Starts from 0, the CRC-32 of no bytes, and takes the file in one go. It finds changed
      // bytes that the size alone would let pass.
      EXPECT_EQ(crc32_after(0, bytes->data(), bytes->size()), promise.crc32) << promise.member;
    }
    EXPECT_EQ(leftovers(around.path(), folder), std::vector<std::string>{});
    // The copy lies in the same folder that the members land in, so this shows that unpacking
    // neither removed nor moved it.
    EXPECT_TRUE(fs::exists(archive));
  }
  // The other half of the comparison: check_refusal finds refusals without a row, this finds rows
  // without a refusal, such as one whose archive left the corpus or whose reason is now worded
  // otherwise.
  for (std::size_t i = 0; i < std::size(expected_refusals); ++i) {
    EXPECT_TRUE(seen[i]) << "a listed refusal no longer happens: " << expected_refusals[i].archive
                         << ", '" << expected_refusals[i].member << "': "
                         << expected_refusals[i].reason;
  }
}

}  // namespace
}  // namespace kalvora
