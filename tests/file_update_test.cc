#include "platform/placing/file_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/process/owned_handle.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#endif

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

// Writes `incoming` in pieces of an odd size, as a transfer hands them over,
// calling `meanwhile` once `after` bytes are written.
void write_in_pieces(platform::file_update& update, const std::string& incoming,
                     std::size_t after = std::string::npos,
                     const std::function<void()>& meanwhile = {}) {
  for (std::size_t at = 0; at < incoming.size(); at += 16381) {
    update.write(incoming.data() + at, std::min<std::size_t>(16381, incoming.size() - at));
    if (meanwhile && at < after && at + 16381 >= after) meanwhile();
  }
}

// Writes `incoming` as write_in_pieces does, giving every byte again where
// the update asks for that, and returns what unchanged() answers.
bool written(platform::file_update& update, const std::string& incoming,
             std::size_t after = std::string::npos, const std::function<void()>& meanwhile = {}) {
  try {
    write_in_pieces(update, incoming, after, meanwhile);
    return update.unchanged();
  } catch (const platform::bytes_to_give_again&) {
    write_in_pieces(update, incoming);
    return update.unchanged();
  }
}

// Each way of coming by the equal part, by name.
const std::pair<const char*, platform::equal_part> equal_parts[] = {
    {"copied", platform::equal_part::copied},
    {"given again", platform::equal_part::given_again}};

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
  for (const auto& [equal_name, equal] : equal_parts) {
    for (const update_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", the equal part " + equal_name);
      testing::temporary_folder folder;
      const fs::path target = folder.path() / "setup.exe";
      if (c.earlier) testing::write_bytes(target, *c.earlier);
      int stagings = 0;
      platform::file_update update(
          target, folder.path(),
          c.announced ? std::optional<std::uint64_t>(c.incoming.size()) : std::nullopt,
          platform::real_system(), [&stagings] { ++stagings; }, equal);
      ASSERT_EQ(written(update, c.incoming), c.unchanged);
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
}

// Where the system lets other programs write the file in place while it is
// compared (a share whose server keeps no sharing, say), whatever one writes
// into the part already compared shows in the copy made from it: nothing is
// placed, and the file in place stays as that program left it. Undisturbed,
// the bytes that came are placed, written anew where they were the file's
// own too, since it might have changed after it was compared. Where the
// bytes are given again, nothing of the file in place is copied, so they are
// placed whatever the other program did.
TEST(file_update, WhatAnotherProgramWritesWhileItIsComparedIsNeverPlaced) {
  platform::system_calls writers_let_in = platform::real_system();
  writers_let_in.open_compared = [](const fs::path& file) {
    return std::make_unique<platform::read_only_file>(file, platform::other_writers::let_in);
  };
  enum class moment { never, once_compared, as_staging_begins };
  struct writer_case {
    const char* name;
    bool same_bytes;
    moment written;
    // Where the other program writes.
    std::size_t at;
  };
  const writer_case cases[] = {
      {"the last byte changed, undisturbed", false, moment::never, 0},
      {"the last byte changed, a compared block written before it came", false,
       moment::once_compared, 100},
      {"the last byte changed, a compared block written as staging begins", false,
       moment::as_staging_begins, 400000},
      {"the same bytes, undisturbed", true, moment::never, 0},
      {"the same bytes, a compared block written before the end", true, moment::once_compared,
       100},
  };
  const std::string earlier = earlier_bytes();
  std::string changed_at_the_end = earlier;
  changed_at_the_end.back() ^= 1;
  const std::string other_bytes = "written meanwhile";
  for (const auto& [equal_name, equal] : equal_parts) {
    for (const writer_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", the equal part " + equal_name);
      testing::temporary_folder folder;
      const fs::path target = folder.path() / "setup.exe";
      testing::write_bytes(target, earlier);
      const std::string& incoming = c.same_bytes ? earlier : changed_at_the_end;
      std::string left = earlier;
      if (c.written != moment::never) left.replace(c.at, other_bytes.size(), other_bytes);
      const auto write_meanwhile = [&] { testing::write_bytes_at(target, c.at, other_bytes); };
      bool refused = false;
      try {
        platform::file_update update(
            target, folder.path(), incoming.size(), writers_let_in,
            [&] {
              if (c.written == moment::as_staging_begins) write_meanwhile();
            },
            equal);
        ASSERT_FALSE(written(update, incoming, 300000,
                             c.written == moment::once_compared ? write_meanwhile
                                                                : std::function<void()>()));
        update.staged().close();
        EXPECT_EQ(testing::read_bytes(update.staged().temporary_path()), incoming);
      } catch (const platform::file_changed_while_compared& error) {
        EXPECT_STREQ(error.what(), "the file in place changed while it was compared");
        refused = true;
      }
      EXPECT_EQ(refused, c.written != moment::never && equal == platform::equal_part::copied);
      EXPECT_EQ(testing::read_bytes(target), left) << "the file in place was touched";
      EXPECT_EQ(testing::folder_entries(folder.path()), std::vector<std::string>{"setup.exe"});
    }
  }
}

// Another program, as the test stands in for one: it opens the file for
// writing, or puts another file in its place, and says whether it could.
class other_program {
 public:
  explicit other_program(fs::path file) : file_(std::move(file)) {}
  ~other_program() {
#ifndef _WIN32
    if (descriptor_ >= 0) close(descriptor_);
#endif
  }
  other_program(const other_program&) = delete;
  other_program& operator=(const other_program&) = delete;

  bool open_for_writing() {
#ifdef _WIN32
    writer_ = platform::owned_handle(CreateFileW(
        file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(writer_);
#else
    // Not waiting: a lease's holder holds a writer's opening up until it
    // lets go, which in one thread would be for the lease-break time.
    descriptor_ = open(file_.c_str(), O_WRONLY | O_NONBLOCK);
    return descriptor_ >= 0;
#endif
  }

  bool put_another_in_place() {
    const fs::path other = fs::path(file_).concat(".other");
    testing::write_bytes(other, "another file");
#ifdef _WIN32
    return MoveFileExW(other.c_str(), file_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(other.c_str(), file_.c_str()) == 0;
#endif
  }

 private:
  fs::path file_;
#ifdef _WIN32
  platform::owned_handle writer_;
#else
  int descriptor_ = -1;
#endif
};

// No other program writes the file in place while it is compared, nor puts
// another in its place: Windows refuses both for as long as it is compared;
// Linux holds a writer's opening up (refused here, as it asked not to wait)
// and lets a file be put in the place, and either leaves the compared file
// untrusted, so the bytes that came are written anew. A file that another
// program holds open for writing already is not compared at all.
TEST(file_update, NoOtherProgramWritesTheFileInPlaceWhileItIsCompared) {
#ifdef _WIN32
  constexpr bool windows = true;
#else
  constexpr bool windows = false;
#endif
  enum class action { none, open_before, open_meanwhile, replace_meanwhile };
  struct other_case {
    const char* name;
    action done;
    bool could;
    bool stays;
    // Whether the staged file was begun before the first byte.
    bool uncompared;
  };
  const other_case cases[] = {
      {"no other program", action::none, false, true, false},
      {"one that holds it open for writing already", action::open_before, true, false, true},
      {"one that opens it for writing while it is compared", action::open_meanwhile, false,
       windows, false},
      {"one that puts another file in its place while it is compared", action::replace_meanwhile,
       !windows, windows, false},
  };
  const std::string earlier = earlier_bytes();
  for (const other_case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::temporary_folder folder;
    const fs::path target = folder.path() / "setup.exe";
    testing::write_bytes(target, earlier);
    other_program other(target);
    bool could = false;
    if (c.done == action::open_before) could = other.open_for_writing();
    int stagings = 0;
    {
      platform::file_update update(target, folder.path(), earlier.size(), platform::real_system(),
                                   [&stagings] { ++stagings; }, platform::equal_part::copied);
      EXPECT_EQ(stagings, c.uncompared ? 1 : 0);
      write_in_pieces(update, earlier, 300000, [&] {
        if (c.done == action::open_meanwhile) could = other.open_for_writing();
        if (c.done == action::replace_meanwhile) could = other.put_another_in_place();
      });
      EXPECT_EQ(could, c.could);
      ASSERT_EQ(update.unchanged(), c.stays);
      if (!c.stays) {
        update.staged().close();
        EXPECT_EQ(testing::read_bytes(update.staged().temporary_path()), earlier);
      }
    }
    EXPECT_EQ(stagings, c.stays ? 0 : 1);
  }
}

// The room is asked for before the first byte is written: a refusal there
// leaves no temporary file behind.
TEST(file_update, ARefusalBeforeStagingWritesNothing) {
  testing::temporary_folder folder;
  const fs::path target = folder.path() / "big.bin";
  testing::write_bytes(target, "earlier bytes");
  platform::file_update update(target, folder.path(), std::nullopt, platform::real_system(),
                               [] { throw std::runtime_error("no room"); },
                               platform::equal_part::copied);
  update.write("earlier ", 8);
  EXPECT_THROW(update.write("other", 5), std::runtime_error);
  EXPECT_EQ(testing::folder_entries(folder.path()), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(testing::read_bytes(target), "earlier bytes");
}

}  // namespace
}  // namespace kalvora
