// The Windows zip's README.txt against the lines that runs really print.
#include <QProgressBar>
#include <QTimer>

#include <cctype>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/loopback_server.h"
#include "tests/support/window_fixture.h"
#include "tests/support/wine.h"
#include "tests/support/zip_writer.h"

namespace kalvora {
namespace {

using testing::joined;

// The lines that README.txt quotes, indented, under "What the console
// shows", up to the next heading (a line underlined with dashes).
std::vector<std::string> quoted_lines(const std::string& readme) {
  std::vector<std::string> lines;
  std::istringstream stream(readme);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  const auto heading = [&lines](std::size_t index) {
    return index + 1 < lines.size() && !lines[index].empty() &&
           lines[index + 1].find_first_not_of('-') == std::string::npos &&
           !lines[index + 1].empty();
  };
  std::vector<std::string> quoted;
  bool inside = false;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (heading(index)) {
      inside = lines[index] == "What the console shows";
      continue;
    }
    if (inside && lines[index].starts_with("    "))
      quoted.push_back(lines[index].substr(lines[index].find_first_not_of(' ')));
  }
  return quoted;
}

// The kind of line that `quote` stands for: a text in single quotes stands
// for any name, link or path, one in angle brackets for any reason, a number
// for any count, and the word that a number counts for its singular and its
// plural alike.
std::regex kind_of(const std::string& quote) {
  static const std::string special = R"(\^$.|?*+()[]{})";
  std::string pattern;
  for (std::size_t index = 0; index < quote.size();) {
    const char c = quote[index];
    const char close = c == '\'' ? '\'' : c == '<' ? '>' : '\0';
    if (close != '\0' && quote.find(close, index + 1) != std::string::npos) {
      pattern += c == '\'' ? "'.*'" : ".+";
      index = quote.find(close, index + 1) + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (index < quote.size() && std::isdigit(static_cast<unsigned char>(quote[index])))
        ++index;
      pattern += "\\d+";
      const auto letter = [&quote](std::size_t at) {
        return at < quote.size() && std::isalpha(static_cast<unsigned char>(quote[at]));
      };
      if (index < quote.size() && quote[index] == ' ' && letter(index + 1)) {
        std::size_t end = index + 1;
        while (letter(end)) ++end;
        std::string word = quote.substr(index + 1, end - index - 1);
        if (word.ends_with('s')) word.pop_back();
        pattern += " " + word + "s?";
        index = end;
      }
    } else {
      if (special.find(c) != std::string::npos) pattern += '\\';
      pattern += c;
      ++index;
    }
  }
  return std::regex(pattern);
}

class console_readme_test : public testing::window_fixture {
 protected:
  // Files are saved where no mark of the internet can be kept, as on a USB
  // stick, so that the line which says so is printed on every system; the
  // desktop starts every installer but one.
  void SetUp() override {
    system_.mark_file = [](const std::filesystem::path&,
                           const platform::origin_mark&) -> std::optional<std::string> {
      return "the volume keeps no marks";
    };
    system_.open_file = [](const std::filesystem::path& file) -> std::optional<std::string> {
      if (file.filename() == "refused.msi") return "no application is associated with it";
      return std::nullopt;
    };
    window_fixture::SetUp();
  }
};

// What README.txt says of the console is what runs print: every line of
// three runs through the window (one with every kind of outcome, one
// without a list, one stopped by closing the window) is of a kind that it
// quotes, and every kind that it quotes is printed by one of them.
TEST_F(console_readme_test, TheLinesThatReadmeTxtQuotesAreTheLinesARunPrints) {
  const std::string readme_path = KALVORA_WINDOWS_README;
  const std::optional<std::string> readme = testing::read_bytes(readme_path);
  if (!readme && testing::running_under_wine())
    GTEST_SKIP() << "Wine: the source tree's " << readme_path << " can't be read from here";
  ASSERT_TRUE(readme) << readme_path;
  const std::vector<std::string> quotes = quoted_lines(*readme);
  ASSERT_FALSE(quotes.empty()) << "README.txt quotes no lines under \"What the console shows\"";

  testing::loopback_server server;
  server.serve("setup.exe", "MZ installer");
  server.serve("tools.zip",
               testing::zip_archive({{.name = "readme.txt", .data = "read me"},
                                     {.name = "bin/tool.dll", .data = "MZ", .wrong_crc = true}}));
  server.serve("big.exe", "MZ" + std::string(4 << 20, 'x'));
  std::vector<std::string> printed;

  // Every kind of outcome.
  write_links({server.http_url("setup.exe"), server.http_url("missing.exe"),
               server.http_url("tools.zip")});
  std::filesystem::create_directory(downloads_folder());
  testing::write_bytes(downloads_folder() / "refused.msi", "not started");
  testing::write_bytes(downloads_folder() / "old.zip", "not an archive");
  click(button2.get());
  printed.insert(printed.end(), lines_.begin(), lines_.end());

  // No list, and nothing in Downloads.
  std::filesystem::remove(link_file());
  std::filesystem::remove_all(downloads_folder());
  lines_.clear();
  click(button2.get());
  printed.insert(printed.end(), lines_.begin(), lines_.end());

  // Stopped by closing the window while the server holds a body half-way.
  write_links({server.http_url("setup.exe"), server.http_url("held/big.exe"),
               server.http_url("next.exe")});
  lines_.clear();
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    for (const testing::logged_request& request : server.requests())
      if (request.path == "/held/big.exe" && root->isVisible()) root->close();
  });
  ticks.start(10);
  click(button2.get());
  ticks.stop();
  server.release("big.exe");
  printed.insert(printed.end(), lines_.begin(), lines_.end());

  std::vector<std::regex> kinds;
  for (const std::string& quote : quotes) kinds.push_back(kind_of(quote));
  std::vector<bool> seen(quotes.size(), false);
  for (const std::string& line : printed) {
    bool promised = false;
    for (std::size_t index = 0; index < kinds.size(); ++index) {
      if (!std::regex_match(line, kinds[index])) continue;
      promised = true;
      seen[index] = true;
    }
    EXPECT_TRUE(promised) << "README.txt quotes no line of this kind: " << line;
  }
  for (std::size_t index = 0; index < quotes.size(); ++index)
    EXPECT_TRUE(seen[index]) << "no run printed the line that README.txt quotes: " << quotes[index]
                             << "\nprinted:\n" << joined(printed);
}

}  // namespace
}  // namespace kalvora
