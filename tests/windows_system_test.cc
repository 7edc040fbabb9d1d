// The Windows shell and console as the program meets them: their failures
// are reported in words, as one line.
#include "platform/console/console.h"
#include "platform/desktop/shell_open.h"
#include "platform/text/file_names.h"
#include "tests/support/held_file.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::platform {
namespace {

#ifdef _WIN32
TEST(open_with_default_action, SaysWhyInTheSystemsWords) {
  testing::temporary_folder folder;
  const auto reason = open_with_default_action(folder.path() / "missing.exe", nullptr, shell_calls());
  ASSERT_TRUE(reason);
  const std::string prefix = "the shell could not open it: ";
  ASSERT_EQ(reason->rfind(prefix, 0), 0u) << *reason;
  const std::string words = reason->substr(prefix.size());
  EXPECT_TRUE(std::any_of(words.begin(), words.end(),
                          [](unsigned char c) { return std::isalpha(c); }))
      << "a bare code instead of words: " << *reason;
  EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << *reason;
}

// Past MAX_PATH the shell is handed the file's 8.3 form, and CreateProcessW
// its folder's from 258 characters on. Wine makes up a short name for every
// file, so the volume is put in at the call: one that keeps short names
// (answering with a form made here) and one that keeps none (answering with
// the path unchanged, as ReFS, exFAT or NTFS with them turned off do).
TEST(open_with_default_action, PastMaxPathByShortFormsOrTheReasonThereAreNone) {
  struct depth_case {
    const char* name;
    std::size_t folder_length;
    bool short_names;
    bool folder_shortened;
  };
  const depth_case cases[] = {
      {"folder of 257", 257, true, false},
      {"folder of 258", 258, true, true},
      {"folder of 300", 300, true, true},
      {"no short names", 300, false, false},
  };
  const std::wstring short_folder = L"C:\\KALVOR~1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = L"C:\\" + std::wstring(c.folder_length - 3, L'f');
    const std::filesystem::path installer = folder / L"setup.exe";
    shell_calls calls;
    calls.short_form = [&](const std::wstring& path) -> std::wstring {
      EXPECT_EQ(path.rfind(L"\\\\?\\", 0), 0u) << "asked without the extended form";
      if (!c.short_names) return path;
      return path.ends_with(L"setup.exe") ? short_folder + L"\\SETUP.EXE" : short_folder;
    };
    std::wstring opened;
    std::wstring started_in;
    calls.execute = [&](const std::wstring& file, const std::wstring& in, void*) {
      opened = file;
      started_in = in;
      return 0ul;
    };
    const std::optional<std::string> problem = open_with_default_action(installer, nullptr, calls);
    if (!c.short_names) {
      ASSERT_TRUE(problem);
      EXPECT_EQ(*problem, "its path is " + std::to_string(installer.native().size()) +
                              " characters long, and the volume keeps no short names that "
                              "would bring it under the 260 that Windows starts programs from");
      EXPECT_TRUE(opened.empty()) << "the shell was asked all the same";
      continue;
    }
    EXPECT_EQ(problem, std::nullopt);
    EXPECT_EQ(opened, short_folder + L"\\SETUP.EXE");
    EXPECT_EQ(started_in, c.folder_shortened ? short_folder : folder.native());
  }
}

// An installer starts in its own folder, as Explorer starts it, not in the
// folder Kalvora was started from. The tests' file_holder, started without
// arguments, writes down the folder it was started in.
TEST(open_with_default_action, StartsTheInstallerInItsOwnFolder) {
  testing::temporary_folder folder;
  const std::filesystem::path installers = folder.path() / "Downloads";
  std::filesystem::create_directory(installers);
  std::filesystem::copy_file(testing::file_holder_program(), installers / "setup.exe");
  const auto reason = open_with_default_action(installers / "setup.exe", nullptr, shell_calls());
  ASSERT_FALSE(reason) << *reason;
  // The program runs on its own; its note appears once it has run.
  const std::filesystem::path note = installers / "setup.exe.folder";
  const auto written = [&note] {
    std::error_code error;
    return std::filesystem::file_size(note, error) > 0 && !error;
  };
  for (int waited = 0; waited < 600 && !written(); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream stream(note, std::ios::binary);
  ASSERT_TRUE(stream) << "the installer never ran";
  std::stringstream started_in;
  started_in << stream.rdbuf();
  EXPECT_TRUE(std::filesystem::equivalent(path_from_utf8(started_in.str()), installers))
      << started_in.str();
}

// Standard output is a console whose writes fail (its input side stands in
// for it): the line that was lost is reported on standard error.
TEST(print_console_line, FailedConsoleWriteIsReported) {
  if (!AllocConsole() && GetLastError() != ERROR_ACCESS_DENIED)
    GTEST_SKIP() << "no console can be had here";
  const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE && testing::running_under_wine())
    GTEST_SKIP() << "Wine: a process started without a terminal gets a console with no input "
                    "side to open";
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, input);
  ::testing::internal::CaptureStderr();
  print_console_line("Section 'links' not found.");
  const std::string errors = ::testing::internal::GetCapturedStderr();
  SetStdHandle(STD_OUTPUT_HANDLE, output);
  CloseHandle(input);
  EXPECT_EQ(errors.rfind("Cannot write a line to standard output: ", 0), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}
#endif

}  // namespace
}  // namespace kalvora::platform
