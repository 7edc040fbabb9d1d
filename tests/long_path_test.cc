// Long paths: the extended form that Windows takes past MAX_PATH, and files
// written, replaced and cleaned up under a start folder deeper than that.
#include "platform/files/folders.h"
#include "platform/files/long_path.h"
#include "platform/files/origin_mark.h"
#include "platform/files/read_only_file.h"
#include "platform/placing/file_replace.h"
#include "platform/placing/held_files.h"
#include "platform/placing/staged_file.h"
#include "platform/placing/stale_copies.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::platform {
namespace {

namespace fs = std::filesystem;

// Parts of 60 characters, so four of them pass the limit.
const std::wstring part(60, L'p');
const std::wstring deep = part + L"\\" + part + L"\\" + part + L"\\" + part;

TEST(extended_form, LongAbsolutePathsOnlyAndResolvedAsWindowsWould) {
  struct form_case {
    const char* name;
    std::wstring path;
    std::wstring expected;
  };
  const form_case cases[] = {
      {"short drive path", L"C:\\Users\\me\\Downloads\\setup.exe",
       L"C:\\Users\\me\\Downloads\\setup.exe"},
      {"long drive path", L"C:\\" + deep + L"\\setup.exe", L"\\\\?\\C:\\" + deep + L"\\setup.exe"},
      {"forward slashes and repeated separators", L"d:/" + part + L"//" + part + L"/" + part +
                                                      L"/" + part + L"/setup.exe",
       L"\\\\?\\d:\\" + deep + L"\\setup.exe"},
      {"dot and dot-dot parts", L"C:\\" + deep + L"\\.\\extra\\..\\setup.exe",
       L"\\\\?\\C:\\" + deep + L"\\setup.exe"},
      {"dot-dot above the root", L"C:\\..\\..\\" + deep, L"\\\\?\\C:\\" + deep},
      {"trailing dots and blanks", L"C:\\" + deep + L"\\Downloads. \\setup.exe",
       L"\\\\?\\C:\\" + deep + L"\\Downloads\\setup.exe"},
      {"share", L"\\\\server\\share\\" + deep + L"\\setup.exe",
       L"\\\\?\\UNC\\server\\share\\" + deep + L"\\setup.exe"},
      {"share without its share name", L"\\\\" + std::wstring(300, L's') + L"\\",
       L"\\\\" + std::wstring(300, L's') + L"\\"},
      {"already extended", L"\\\\?\\C:\\" + deep + L"\\.\\setup.exe",
       L"\\\\?\\C:\\" + deep + L"\\.\\setup.exe"},
      {"device path", L"\\\\.\\" + deep, L"\\\\.\\" + deep},
      {"relative", deep + L"\\setup.exe", deep + L"\\setup.exe"},
      {"rooted without a drive", L"\\" + deep, L"\\" + deep},
      {"drive-relative", L"C:" + deep, L"C:" + deep},
      {"just under the limit", L"C:\\" + std::wstring(extended_form_from - 4, L'x'),
       L"C:\\" + std::wstring(extended_form_from - 4, L'x')},
      {"at the limit", L"C:\\" + std::wstring(extended_form_from - 3, L'x'),
       L"\\\\?\\C:\\" + std::wstring(extended_form_from - 3, L'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(extended_form(c.path), c.expected) << c.name;
}

std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const folder_entry& entry : folder_entries(folder, error))
    names.insert(utf8_from_path(entry.name));
  EXPECT_FALSE(error) << error.message();
  return names;
}

// The temporary folder's own clean-up, through std::filesystem, would meet
// the limit that this test passes.
void remove_tree(const fs::path& folder) {
  std::error_code error;
  for (const folder_entry& entry : folder_entries(folder, error)) {
    if (entry.regular_file)
      EXPECT_FALSE(remove_file(folder / entry.name, real_system())) << utf8_from_path(entry.name);
    else
      remove_tree(folder / entry.name);
  }
#ifdef _WIN32
  EXPECT_TRUE(RemoveDirectoryW(long_path(folder).c_str())) << GetLastError();
#else
  EXPECT_TRUE(fs::remove(folder));
#endif
}

void write_staged(const fs::path& target, const std::string& bytes) {
  staged_file file(target, real_system());
  file.write(bytes.data(), bytes.size());
  file.move_into_place();
}

std::string read_whole(const fs::path& file) {
  read_only_file reader(file, other_writers::kept_out);
  std::string bytes(static_cast<std::size_t>(reader.size()), '\0');
  if (!reader.read(0, bytes.size(), bytes.data())) return "(unreadable)";
  return bytes;
}

// Windows' own calls, the C runtime's and MinGW's std::filesystem refuse a
// path of MAX_PATH or more unless it comes in the extended form.
TEST(long_path, FilesAreWrittenReplacedListedAndCleanedUpUnderADeepFolder) {
  testing::temporary_folder root;
  fs::path folder = root.path();
  for (int level = 0; level < 5; ++level) folder /= fs::path(part);
  ASSERT_GE(folder.native().size(), 300u);
  ASSERT_FALSE(create_folders(folder));
  ASSERT_FALSE(create_folders(folder)) << "a folder that exists already";
  const fs::path target = folder / "setup.exe";

  write_staged(target, "first");
  EXPECT_EQ(read_whole(target), "first") << "a first write";
  write_staged(target, "second");
  EXPECT_EQ(read_whole(target), "second") << "a replace";
  if (!testing::running_under_wine() &&
      !mark_origin(target, downloaded_from("https://example.com/setup.exe"))) {
    const auto mark = read_origin_mark(target);
    EXPECT_EQ(mark ? mark->url : "", "https://example.com/setup.exe");
  }
  {
    staged_file abandoned(target, real_system());
    abandoned.write("x", 1);
  }
  remove_stale_copies(folder, sweep_depth::with_subfolders, process_running, real_system());
  EXPECT_EQ(listing(folder), std::set<std::string>{"setup.exe"});
  std::error_code missing;
  folder_entries(folder / "missing", missing);
  EXPECT_TRUE(missing) << "a missing folder listed as empty";

  remove_tree(root.path() / fs::path(part));
}

}  // namespace
}  // namespace kalvora::platform
