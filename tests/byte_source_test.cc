/*
 * Checks that a source opened on a file gives, for an offset and a count, the same slice as the
 * bytes written to that file. One test puts a single source through a fixed sequence of reads,
 * refused ones among them; the other opens a path where no file was made and expects an exception
 * that carries that path.
 */
#include "download/zip/byte_source.h"

#include "tests/support/temporary_folder.h"
#include "tests/support/sample_bytes.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kalvora {
namespace {

constexpr std::size_t kib = 1024;
// Must stay at 203 KiB or more: the read of 3 KiB at 200 KiB is expected to succeed.
constexpr std::size_t file_size = 300 * kib;

struct read_case {
  const char* what;
  std::uint64_t offset;
  // With a 64-bit size_t, offset 1 plus the largest count wraps to 0, which a check of the plain
  // sum would accept.
  std::size_t count;
  // An empty read exists up to the end itself: offset 307200 succeeds, 307201 is refused.
  bool exists;
};

// In this order, one source for all: each read follows the ones before it,
// as an archive's reads do, so a read may find the bytes of an earlier one
// at hand, or only some of them.
const read_case reads[] = {
    {"a small read at the start", 0, 30, true},
    {"a read within the one before", 10, 100, true},
    {"a read that begins inside the bytes at hand and runs past them", 60 * kib, 8 * kib, true},
    {"a read of the bytes just read again", 60 * kib + 1, 8 * kib - 1, true},
    {"a read larger than 64 KiB", 100 * kib, 70 * kib, true},
    {"a small read right after the large one", 170 * kib, 46, true},
    {"a read going back", 5, 5, true},
    {"the last bytes", file_size - 10, 10, true},
    {"one byte past the end", file_size - 10, 11, false},
    {"nothing, at the end", file_size, 0, true},
    {"a read after a refused one", 200 * kib, 3 * kib, true},
    {"beyond the end", file_size + 1, 0, false},
    {"a count that wraps around", 1, ~std::size_t{0}, false},
};

TEST(ByteSource, FileReadsGiveTheBytesAtTheirOffset) {
  testing::temporary_folder folder;
  const std::string bytes = testing::sample_noise(file_size);
  testing::write_bytes(folder.path() / "archive.zip", bytes);
  const auto source = open_file_source(folder.path() / "archive.zip");
  ASSERT_EQ(source->size(), file_size);
  for (const read_case& c : reads) {
    const std::optional<std::string> read = source->read_string(c.offset, c.count);
    if (!c.exists) {
      EXPECT_EQ(read, std::nullopt) << c.what;
      continue;
    }
    ASSERT_TRUE(read) << c.what;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print up to 70 KiB of raw bytes.
    EXPECT_TRUE(*read == bytes.substr(c.offset, c.count)) << c.what;
  }
}

TEST(ByteSource, MissingFileIsRefusedByName) {
  testing::temporary_folder folder;
  try {
    open_file_source(folder.path() / "gone.zip");
    ADD_FAILURE() << "a missing file was opened";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.path1(), folder.path() / "gone.zip");
  }
}

}  // namespace
}  // namespace kalvora
