#include "app/working_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download/list_line.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/file_contents.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wine.h"
#include "tests/support/zip_writer.h"

namespace kalvora {
namespace {

// Starts the program's work in `folder` and puts the test's own working
// directory back afterwards, whatever the test asserted meanwhile.
class started_in {
 public:
  explicit started_in(const std::filesystem::path& folder)
      : earlier_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~started_in() {
    std::error_code ignored;
    std::filesystem::current_path(earlier_, ignored);
  }
  started_in(const started_in&) = delete;
  started_in& operator=(const started_in&) = delete;

 private:
  std::filesystem::path earlier_;
};

// A whole run with the program's own inputs keeps to the folder the program
// was started from: it reads links.ini there, fetches into its Downloads,
// shown as "./Downloads", and lists, opens and unpacks that folder by its
// absolute path.
TEST(inputs_in_working_folder, ARunKeepsToTheFolderTheProgramStartedIn) {
  testing::loopback_server server;
  server.serve("setup.exe", "MZ setup");
  server.serve("tools.zip", testing::zip_archive({{.name = "readme.txt", .data = "read me"}}));
  const std::vector<std::string> links = {server.http_url("setup.exe"),
                                          server.http_url("tools.zip")};
  testing::temporary_folder folder;
  testing::write_bytes(folder.path() / "links.ini",
                       "[links]\n1 = " + links[0] + "\n2 = " + links[1] + "\n");

  platform::system_calls system = platform::real_system();
  std::vector<std::string> opened;
  system.open_file = [&opened](const std::filesystem::path& file) -> std::optional<std::string> {
    opened.push_back(platform::utf8_from_path(file));
    return std::nullopt;
  };
  std::vector<std::string> lines;
  {
    const started_in program(folder.path());
    const download_run_inputs inputs = inputs_in_working_folder(system);
    download_run_observer observer;
    run_download(inputs, [&lines](std::string_view line) { lines.emplace_back(line); }, observer);
  }

  std::vector<std::string> expected = {list_line(links)};
  for (const char* name : {"setup.exe", "tools.zip"}) {
    expected.push_back("File '" + std::string(name) + "' downloaded successfully to './Downloads'");
    if (const std::string unmarked = testing::unmarked_line_under_wine(name, "./Downloads");
        !unmarked.empty())
      expected.push_back(unmarked.substr(0, unmarked.size() - 1));
  }
  expected.push_back("Download finished: 2 links, 2 saved; 1 installer started, 1 archive unpacked");
  EXPECT_EQ(lines, expected);
  const std::string listed = platform::utf8_from_path(std::filesystem::absolute(folder.path())) +
                             platform::path_separator + "Downloads";
  EXPECT_EQ(opened, std::vector<std::string>{listed + platform::path_separator + "setup.exe"});
  EXPECT_EQ(testing::read_bytes(folder.path() / "Downloads" / "readme.txt"), "read me");
}

}  // namespace
}  // namespace kalvora
