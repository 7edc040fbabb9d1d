#include "platform/placing/file_replace.h"
#include "platform/placing/stale_copies.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "platform/text/system_message.h"
#include "tests/support/file_links.h"
#include "tests/support/file_marks.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(utf8_from_path(entry.path().filename()));
  return names;
}

// Relative paths, as the program's link list file is named: Wine's
// ReplaceFileW refuses those, and no backup of the old file may stay behind.
TEST(replace_file, ReplacesOrCreatesTheTargetByRelativePaths) {
  struct replace_case {
    const char* name;
    bool target_exists;
  };
  static const replace_case cases[] = {{"over an old file", true}, {"first write", false}};
  for (const auto& c : cases) {
    testing::temporary_folder folder(testing::temporary_folder::place::working_directory);
    const fs::path target = folder.path() / "links.ini";
    const fs::path source = folder.path() / "new.part";
    ASSERT_TRUE(target.is_relative()) << c.name;
    if (c.target_exists) write_bytes(target, "old");
    write_bytes(source, "new");
    EXPECT_NO_THROW(replace_file(source, target, real_system())) << c.name;
    EXPECT_EQ(read_bytes(target), "new") << c.name;
    EXPECT_EQ(listing(folder.path()), std::set<std::string>{"links.ini"}) << c.name;
  }
}

TEST(replace_file, TargetKeepsNoMarkThatTheNewFileLacks) {
  struct mark_case {
    const char* name;
    std::optional<std::string> new_mark;
  };
  static const mark_case cases[] = {
      {"new file unmarked", std::nullopt},
      {"new file marked", std::string("https://example.com/new/setup.exe")}};
  if (const auto reason = testing::marks_unsupported_in(testing::temporary_folder().path()))
    GTEST_SKIP() << *reason;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::temporary_folder folder;
    const fs::path target = folder.path() / "setup.exe";
    const fs::path source = folder.path() / "new.part";
    write_bytes(target, "old");
    testing::write_file_mark(target, 3, "https://example.com/old/setup.exe");
    write_bytes(source, "new");
    if (c.new_mark) testing::write_file_mark(source, 3, *c.new_mark);
    replace_file(source, target, real_system());
    EXPECT_EQ(testing::read_file_mark(target),
              c.new_mark ? std::optional(testing::internet_mark(*c.new_mark)) : std::nullopt);
  }
}

// A link in the target's place is replaced itself, as rename() replaces
// one: the new file stands under the link's name, and the link's target, a
// file, a folder (a junction on Windows) or nothing, is as it was, with no
// old copy left beside the target. A plain file is the neighbour.
TEST(replace_file, ALinkInTheTargetsPlaceIsReplacedItself) {
  enum class place { plain, file_link, folder_link, link_to_nothing };
  struct link_case {
    const char* name;
    place before;
  };
  static const link_case cases[] = {{"a plain file", place::plain},
                                    {"a link to a file", place::file_link},
                                    {"a link to a folder", place::folder_link},
                                    {"a link to nothing", place::link_to_nothing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::temporary_folder outside;
    testing::temporary_folder folder;
    const fs::path target = folder.path() / "setup.exe";
    const fs::path source = folder.path() / "new.part";
    write_bytes(outside.path() / "file.exe", "outside");
    fs::create_directory(outside.path() / "folder");
    std::optional<std::string> reason;
    switch (c.before) {
      case place::plain:
        write_bytes(target, "old");
        break;
      case place::file_link:
        reason = testing::make_file_link(target, outside.path() / "file.exe");
        break;
      case place::folder_link:
        reason = testing::make_folder_link(target, outside.path() / "folder");
        break;
      case place::link_to_nothing:
        reason = testing::make_file_link(target, outside.path() / "nothing.exe");
        break;
    }
    if (reason) GTEST_SKIP() << *reason;
    write_bytes(source, "new");
    EXPECT_NO_THROW(replace_file(source, target, real_system()));
    EXPECT_FALSE(testing::is_link(target));
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_EQ(listing(folder.path()), std::set<std::string>{"setup.exe"});
    EXPECT_EQ(listing(outside.path()), (std::set<std::string>{"file.exe", "folder"}));
    EXPECT_EQ(read_bytes(outside.path() / "file.exe"), "outside");
    EXPECT_TRUE(fs::is_empty(outside.path() / "folder"));
  }
}

#ifdef _WIN32
// The real calls, with no pause between attempts: retries are counted here,
// not timed.
system_calls calls_without_pauses(unsigned long* paused = nullptr) {
  system_calls system = real_system();
  system.files.pause = [paused](unsigned long milliseconds) {
    if (paused) *paused += milliseconds;
    return true;
  };
  return system;
}

// Windows may fail after it moved the old file to the backup name and before
// the new file took its place (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2); the call
// put in here does exactly that.
TEST(replace_file, FailureHalfWayLeavesTheTargetUntouched) {
  testing::temporary_folder folder;
  const fs::path target = folder.path() / "links.ini";
  const fs::path source = folder.path() / "new.part";
  write_bytes(target, "old");
  write_bytes(source, "new");
  system_calls failing = calls_without_pauses();
  failing.files.replace = [](const std::wstring& old_file, const std::wstring&,
                             const std::wstring& backup) -> unsigned long {
    if (!MoveFileExW(old_file.c_str(), backup.c_str(), 0)) return GetLastError();
    return ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
  };
  try {
    replace_file(source, target, failing);
    ADD_FAILURE() << "the failed replace was not reported";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code().value(), ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) << error.what();
  }
  EXPECT_EQ(read_bytes(target), "old");
  // The new file is the caller's to remove; nothing else may be left.
  EXPECT_EQ(listing(folder.path()), (std::set<std::string>{"links.ini", "new.part"}));
}

// A scanner, the indexer or a preview holds a fresh file for a moment, and
// Windows answers the replace with one of these until it lets go. A held
// file is tried again for about 2 seconds; any other failure is reported at
// once, and every report is in the system's own words.
TEST(replace_file, HeldFilesAreTriedAgainThenReportedInTheSystemsWords) {
  constexpr int always = 1000;
  struct held_case {
    const char* name;
    unsigned long error;
    int failures;
    bool replaced;
  };
  static const held_case cases[] = {
      {"sharing violation", ERROR_SHARING_VIOLATION, 3, true},
      {"lock violation", ERROR_LOCK_VIOLATION, 3, true},
      {"access denied", ERROR_ACCESS_DENIED, 3, true},
      {"replaced file held", ERROR_UNABLE_TO_REMOVE_REPLACED, 3, true},
      {"held for good", ERROR_SHARING_VIOLATION, always, false},
      {"disk full", ERROR_DISK_FULL, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::temporary_folder folder;
    write_bytes(folder.path() / "setup.msi", "old");
    write_bytes(folder.path() / "new.part", "new");
    unsigned long paused = 0;
    int attempts = 0;
    system_calls system = calls_without_pauses(&paused);
    const file_calls real;
    system.files.replace = [&](const std::wstring& target, const std::wstring& source,
                        const std::wstring& backup) {
      return ++attempts <= c.failures ? c.error : real.replace(target, source, backup);
    };
    try {
      replace_file(folder.path() / "new.part", folder.path() / "setup.msi", system);
      EXPECT_TRUE(c.replaced) << "the failure was not reported";
      EXPECT_EQ(attempts, c.failures + 1);
      EXPECT_EQ(read_bytes(folder.path() / "setup.msi"), "new");
      EXPECT_EQ(listing(folder.path()), std::set<std::string>{"setup.msi"});
    } catch (const fs::filesystem_error& error) {
      EXPECT_FALSE(c.replaced) << error.what();
      EXPECT_EQ(error.code().value(), static_cast<int>(c.error));
      EXPECT_EQ(error_text(error.code()), system_message(c.error));
      EXPECT_NE(std::string(error.what()).find(system_message(c.error)), std::string::npos)
          << error.what();
      if (c.failures == always) {
        EXPECT_GE(paused, 2000u) << "given up before about 2 seconds";
        EXPECT_LT(paused, 2500u) << "tried for much longer than about 2 seconds";
      } else {
        EXPECT_EQ(attempts, 1) << "a failure that no other program causes was tried again";
      }
      EXPECT_EQ(read_bytes(folder.path() / "setup.msi"), "old");
      EXPECT_EQ(listing(folder.path()), (std::set<std::string>{"setup.msi", "new.part"}));
    }
  }
}

// A USB stick (FAT32, exFAT) or a share keeps no named streams, and the FAT
// driver answers a name with ':' as an invalid name. Wine's volumes keep no
// streams either, so the volume's answers are put in here: once the new
// file is in place, no answer about the old mark fails the replace.
TEST(replace_file, ClearingTheOldMarkNeverFailsAReplace) {
  struct volume_case {
    const char* name;
    bool named_streams;
    unsigned long clearing_error;
  };
  static const volume_case cases[] = {
      {"FAT: invalid name", true, ERROR_INVALID_NAME},
      {"share: not supported", true, ERROR_NOT_SUPPORTED},
      {"share: invalid parameter", true, ERROR_INVALID_PARAMETER},
      {"stream held", true, ERROR_SHARING_VIOLATION},
      {"volume without streams", false, ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::temporary_folder folder;
    write_bytes(folder.path() / "setup.exe", "old");
    write_bytes(folder.path() / "new.part", "new");
    int stream_removals = 0;
    system_calls system = calls_without_pauses();
    const file_calls real;
    system.files.named_streams = [&](const std::wstring&) { return c.named_streams; };
    system.files.remove = [&](const std::wstring& path) {
      if (!path.ends_with(L":Zone.Identifier")) return real.remove(path);
      ++stream_removals;
      return c.clearing_error;
    };
    EXPECT_NO_THROW(replace_file(folder.path() / "new.part", folder.path() / "setup.exe", system));
    EXPECT_EQ(read_bytes(folder.path() / "setup.exe"), "new");
    EXPECT_EQ(stream_removals, c.named_streams ? 1 : 0);
    EXPECT_EQ(listing(folder.path()), std::set<std::string>{"setup.exe"});
  }
}

// An installer from the last run still runs: Windows lets its file be
// renamed but not removed. The old copy stays under Kalvora's own name and
// is handed back once, for the caller's line; Windows is asked to remove it
// at restart only where it takes such a request (an elevated administrator),
// and it goes at a later run's start either way.
TEST(replace_file, OldCopyOfARunningInstallerIsSaidOnceAndGoesAtALaterRun) {
  struct restart_case {
    const char* name;
    bool may_remove_at_restart;
    std::vector<unsigned long> move_flags;
  };
  const restart_case cases[] = {
      {"administrator", true, {MOVEFILE_DELAY_UNTIL_REBOOT}},
      {"user", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::temporary_folder folder;
    write_bytes(folder.path() / "setup.exe", "old");
    write_bytes(folder.path() / "new.part", "new");
    system_calls system = calls_without_pauses();
    const file_calls real;
    std::vector<unsigned long> move_flags;
    system.files.remove = [&](const std::wstring& path) {
      return path.ends_with(L".old") ? ERROR_ACCESS_DENIED + 0ul : real.remove(path);
    };
    system.files.move = [&](const std::wstring& from, const std::wstring& to, unsigned long flags) {
      move_flags.push_back(flags);
      return flags == MOVEFILE_DELAY_UNTIL_REBOOT ? 0ul : real.move(from, to, flags);
    };
    system.files.may_remove_at_restart = [&c] { return c.may_remove_at_restart; };
    std::optional<fs::path> old_copy;
    const fs::path source = folder.path() / "new.part";
    ASSERT_NO_THROW(old_copy = replace_file(source, folder.path() / "setup.exe", system));
    EXPECT_EQ(read_bytes(folder.path() / "setup.exe"), "new");
    EXPECT_EQ(move_flags, c.move_flags);
    const std::set<std::string> left = listing(folder.path());
    ASSERT_EQ(left.size(), 2u);
    const std::string name = *left.begin();
    ASSERT_TRUE(old_copy);
    EXPECT_EQ(utf8_from_path(old_copy->filename()), name);
    EXPECT_EQ(name.rfind(".kalvora-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(this_process().started) + "-",
                         0),
              0u)
        << name;
    EXPECT_EQ(read_bytes(folder.path() / name), "old");
    remove_stale_copies(folder.path(), sweep_depth::folder_only, process_running, real_system());
    EXPECT_EQ(listing(folder.path()), std::set<std::string>{"setup.exe"});
  }
}

// ReplaceFileW gives the old copy the replaced file's attributes, and
// Windows refuses to delete a read-only file: a read-only target's old copy
// would stay. Wine's ReplaceFileW refuses a read-only target outright, so
// the replace is put in at the call as Windows makes it (the old file moved
// to the backup name with its attributes, the new one in its place, given
// them too); the removal of the backup is Wine's own DeleteFileW, which
// refuses a read-only file as Windows does.
TEST(replace_file, ReadOnlyTargetLeavesNoOldCopy) {
  testing::temporary_folder folder;
  write_bytes(folder.path() / "links.ini", "old");
  write_bytes(folder.path() / "new.part", "new");
  fs::permissions(folder.path() / "links.ini", fs::perms::owner_write, fs::perm_options::remove);
  system_calls system = calls_without_pauses();
  system.files.replace = [](const std::wstring& old_file, const std::wstring& new_file,
                            const std::wstring& backup) -> unsigned long {
    const DWORD attributes = GetFileAttributesW(old_file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !MoveFileExW(old_file.c_str(), backup.c_str(), 0) ||
        !MoveFileExW(new_file.c_str(), old_file.c_str(), 0) ||
        !SetFileAttributesW(old_file.c_str(), attributes))
      return GetLastError();
    return 0;
  };
  std::optional<fs::path> old_copy;
  ASSERT_NO_THROW(old_copy = replace_file(folder.path() / "new.part", folder.path() / "links.ini",
                                          system));
  EXPECT_FALSE(old_copy);
  EXPECT_EQ(read_bytes(folder.path() / "links.ini"), "new");
  EXPECT_EQ(listing(folder.path()), std::set<std::string>{"links.ini"});
}

// After ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 the old file exists only under
// the backup name; where it can't be moved back, the failure names where it
// is, and that name is one that no later run's clean-up takes: for links.ini
// it is the user's whole list. The calls put in here answer so.
TEST(replace_file, OldFileNamedInTheFailureIsKeptFromTheCleanUp) {
  testing::temporary_folder folder;
  const fs::path target = folder.path() / "links.ini";
  write_bytes(target, "old");
  write_bytes(folder.path() / "new.part", "new");
  system_calls failing = calls_without_pauses();
  const file_calls real;
  failing.files.replace = [](const std::wstring& old_file, const std::wstring&,
                             const std::wstring& backup) -> unsigned long {
    if (!MoveFileExW(old_file.c_str(), backup.c_str(), 0)) return GetLastError();
    return ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
  };
  failing.files.move = [&](const std::wstring& from, const std::wstring& to, unsigned long flags) {
    return to.ends_with(L"links.ini") ? ERROR_ACCESS_DENIED + 0ul : real.move(from, to, flags);
  };
  std::string what;
  try {
    replace_file(folder.path() / "new.part", target, failing);
    ADD_FAILURE() << "the failed replace was not reported";
  } catch (const fs::filesystem_error& error) {
    what = error.what();
  }
  EXPECT_NE(what.find("the old file is left as "), std::string::npos) << what;
  EXPECT_NE(what.find("links.ini.old"), std::string::npos) << what;
  remove_stale_copies(folder.path(), sweep_depth::folder_only, process_running, real_system());
  EXPECT_EQ(listing(folder.path()), (std::set<std::string>{"links.ini.old", "new.part"}));
  EXPECT_EQ(read_bytes(folder.path() / "links.ini.old"), "old");
}
#endif

}  // namespace
}  // namespace kalvora::platform
