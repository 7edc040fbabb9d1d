// Opening a file with the desktop's default action on Linux: xdg-open as PATH
// finds it, started detached, its failure to start reported in one line.
// Windows' shell is tested in windows_system_test.cc.
#include "platform/desktop/shell_open.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace kalvora::platform {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Sets PATH for the test's life and puts the earlier value back.
class path_variable {
 public:
  explicit path_variable(const std::string& value) {
    if (const char* earlier = std::getenv("PATH")) earlier_ = earlier;
    setenv("PATH", value.c_str(), 1);
  }
  ~path_variable() {
    if (earlier_)
      setenv("PATH", earlier_->c_str(), 1);
    else
      unsetenv("PATH");
  }
  path_variable(const path_variable&) = delete;
  path_variable& operator=(const path_variable&) = delete;

 private:
  std::optional<std::string> earlier_;
};

// Writes `script` as `file`, each "{out}" in it standing for the path of the
// file that it writes its argument to.
void write_opener(const fs::path& file, std::string script, fs::perms mode) {
  const std::string out = (file.parent_path() / "opened").string();
  for (std::size_t at = script.find("{out}"); at != std::string::npos; at = script.find("{out}"))
    script.replace(at, 5, out);
  std::ofstream(file) << script;
  fs::permissions(file, mode);
}

// The file that the stand-in opener writes its argument to, once it is
// there whole; nothing if it never comes.
std::optional<std::string> wait_for(const fs::path& file) {
  for (int attempt = 0; attempt < 6000 && !fs::exists(file); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream stream(file);
  if (!stream) return std::nullopt;
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

TEST(open_with_default_action, StartsXdgOpenFromPathOrSaysItCouldNot) {
  const std::string failure = "the desktop opener xdg-open could not be started";
  static const struct {
    const char* what;
    const char* script;  // nothing: no xdg-open on PATH
    fs::perms mode;
    bool starts;
  } cases[] = {
      // PATH holds the stand-in's folder alone, so it names every other
      // program by its path.
      {"an opener on PATH",
       "#!/bin/sh\nprintf '%s' \"$1\" > '{out}.tmp' && /bin/mv '{out}.tmp' '{out}'\n",
       fs::perms::owner_all, true},
      {"no opener on PATH", nullptr, fs::perms::owner_all, false},
      {"an opener that may not be run", "#!/bin/sh\n", fs::perms::owner_read, false},
      {"an opener whose interpreter is missing", "#!/nonexistent/interpreter\n",
       fs::perms::owner_all, false},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.what);
    testing::temporary_folder folder;
    const fs::path bin = folder.path() / "bin";
    fs::create_directories(bin);
    if (test_case.script) write_opener(bin / "xdg-open", test_case.script, test_case.mode);
    const fs::path installer = folder.path() / "Set up é.exe";
    std::ofstream(installer) << "MZ";

    const path_variable path(bin.string());
    const std::optional<std::string> problem = open_with_default_action(installer, nullptr, shell_calls());
    if (test_case.starts) {
      EXPECT_EQ(problem, std::nullopt);
      EXPECT_EQ(wait_for(bin / "opened"), installer.string());
    } else {
      EXPECT_EQ(problem, failure);
    }
  }
}
#endif

}  // namespace
}  // namespace kalvora::platform
