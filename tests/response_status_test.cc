// Every status a server may send for a file, through the run: which ones
// bring the file, which send the client on, which bring none, and what the
// folder holds afterwards.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/loopback_server.h"
#include "tests/support/window_fixture.h"
#include "tests/support/wine.h"

namespace kalvora {
namespace {

using testing::joined;

class response_status_test : public testing::window_fixture {
 protected:
  void SetUp() override {
    system_.open_file = [](const std::filesystem::path&) -> std::optional<std::string> {
      return std::nullopt;
    };
    window_fixture::SetUp();
  }
};

// What a response comes to.
enum class outcome {
  // Its body is the file.
  body,
  // The address its Location names is fetched, and that is the file.
  followed,
  // Neither success nor error: no file, and one line that says so.
  no_file,
  // The server refused: no file, and one line with its status.
  refused,
};

// The run's line and the folder afterwards, for each status with and
// without a Location, over an earlier file and into an empty place. Only a
// response whose body is the file, or that sends the client on to one,
// saves one; every other leaves the earlier file as it was and saves
// nothing where there was none, with one line naming the status. A
// Location counts only with a 3xx status: a 201's (the address of what the
// request created) and a 403's are no redirect.
TEST_F(response_status_test, EachStatusSavesTheFileOrKeepsTheEarlierOne) {
  testing::loopback_server server;
  const std::string moved_bytes = "the file the Location names\n";
  server.serve("moved/target.bin", moved_bytes);
  const std::string target = server.http_url("moved/target.bin");
  struct status_case {
    int code;
    // The server's reason phrase.
    const char* phrase;
    bool location;
    outcome what;
  };
  const status_case cases[] = {
      {200, "OK", false, outcome::body},
      {201, "Created", false, outcome::body},
      {201, "Created", true, outcome::body},
      {202, "Accepted", false, outcome::body},
      {203, "Non-Authoritative Information", false, outcome::body},
      {204, "No Content", false, outcome::no_file},
      {204, "No Content", true, outcome::no_file},
      {205, "Reset Content", false, outcome::no_file},
      {206, "Partial Content", false, outcome::body},
      {207, "Multi-Status", false, outcome::body},
      {226, "IM Used", false, outcome::body},
      {300, "Multiple Choices", false, outcome::no_file},
      {300, "Multiple Choices", true, outcome::followed},
      {301, "Moved Permanently", false, outcome::no_file},
      {301, "Moved Permanently", true, outcome::followed},
      {302, "Found", false, outcome::no_file},
      {302, "Found", true, outcome::followed},
      {303, "See Other", false, outcome::no_file},
      {303, "See Other", true, outcome::followed},
      {304, "Not Modified", false, outcome::no_file},
      // As libcurl follows every 3xx that names a Location.
      {304, "Not Modified", true, outcome::followed},
      {305, "Use Proxy", false, outcome::no_file},
      {305, "Use Proxy", true, outcome::followed},
      // No phrase: the status is unassigned.
      {306, "", false, outcome::no_file},
      {306, "", true, outcome::followed},
      {307, "Temporary Redirect", false, outcome::no_file},
      {307, "Temporary Redirect", true, outcome::followed},
      {308, "Permanent Redirect", false, outcome::no_file},
      {308, "Permanent Redirect", true, outcome::followed},
      {400, "Bad Request", false, outcome::refused},
      {401, "Unauthorized", false, outcome::refused},
      {402, "Payment Required", false, outcome::refused},
      {403, "Forbidden", false, outcome::refused},
      {403, "Forbidden", true, outcome::refused},
      {404, "Not Found", false, outcome::refused},
      {405, "Method Not Allowed", false, outcome::refused},
      {406, "Not Acceptable", false, outcome::refused},
      {408, "Request Timeout", false, outcome::refused},
      {409, "Conflict", false, outcome::refused},
      {410, "Gone", false, outcome::refused},
      {411, "Length Required", false, outcome::refused},
      {412, "Precondition Failed", false, outcome::refused},
      {415, "Unsupported Media Type", false, outcome::refused},
      {417, "Expectation Failed", false, outcome::refused},
      {418, "I'm a Teapot", false, outcome::refused},
      {423, "Locked", false, outcome::refused},
      {424, "Failed Dependency", false, outcome::refused},
      {426, "Upgrade Required", false, outcome::refused},
      {428, "Precondition Required", false, outcome::refused},
      {429, "Too Many Requests", false, outcome::refused},
      {431, "Request Header Fields Too Large", false, outcome::refused},
      {451, "Unavailable For Legal Reasons", false, outcome::refused},
      {500, "Internal Server Error", false, outcome::refused},
      {503, "Service Unavailable", false, outcome::refused},
      {599, "", false, outcome::refused},
      {600, "", false, outcome::no_file},
  };
  const auto name_of = [](const status_case& c) {
    return "s" + std::to_string(c.code) + (c.location ? "-location" : "") + ".bin";
  };
  const auto link_of = [&](const status_case& c) {
    const std::string path = "status/" + std::to_string(c.code) + "/" + name_of(c);
    return server.http_url(c.location ? path + "?" + testing::as_query(target) : path);
  };
  const std::string downloads = platform::utf8_from_path(downloads_folder());
  for (const bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "over an earlier file" : "into an empty place");
    std::filesystem::remove_all(downloads_folder());
    std::filesystem::create_directory(downloads_folder());
    std::vector<std::string> links;
    for (const status_case& c : cases) {
      links.push_back(link_of(c));
      if (earlier) testing::write_bytes(downloads_folder() / name_of(c), "earlier " + name_of(c));
    }
    write_links(links);
    lines_.clear();
    click(button2.get());
    // The list's line first, then each link's.
    std::size_t at = 1;
    std::set<std::string> left;
    for (const status_case& c : cases) {
      const std::string name = name_of(c);
      SCOPED_TRACE(name);
      const bool saved = c.what == outcome::body || c.what == outcome::followed;
      std::vector<std::string> expected;
      if (saved) {
        expected.push_back("File '" + name + "' downloaded successfully to '" + downloads + "'");
        const std::string unmarked = testing::unmarked_line_under_wine(name, downloads);
        if (!unmarked.empty()) expected.push_back(unmarked.substr(0, unmarked.size() - 1));
      } else {
        std::string line = "Error downloading file: the server answered " +
                           std::to_string(c.code) + (*c.phrase ? " " : "") + c.phrase + " for '" +
                           link_of(c) + "'";
        if (c.what == outcome::no_file) line += ", which brings no file";
        expected.push_back(line);
      }
      ASSERT_LE(at + expected.size(), lines_.size()) << joined(lines_);
      EXPECT_EQ(std::vector<std::string>(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                                         lines_.begin() +
                                             static_cast<std::ptrdiff_t>(at + expected.size())),
                expected);
      at += expected.size();
      const std::optional<std::string> file = testing::read_bytes(downloads_folder() / name);
      if (c.what == outcome::body)
        EXPECT_EQ(file, "status " + std::to_string(c.code) + "\n");
      else if (c.what == outcome::followed)
        EXPECT_EQ(file, moved_bytes);
      else if (earlier)
        EXPECT_EQ(file, "earlier " + name) << "the earlier file was not kept";
      else
        EXPECT_EQ(file, std::nullopt) << "a file was saved";
      if (saved || earlier) left.insert(name);
    }
    // Each link's line, then the run's summary.
    EXPECT_EQ(at + 1, lines_.size()) << joined(lines_);
    EXPECT_EQ(testing::folder_entries(downloads_folder()),
              std::vector<std::string>(left.begin(), left.end()))
        << "a temporary file was left";
  }
}

}  // namespace
}  // namespace kalvora
