#include "download/download_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include "download/list_line.h"
#include "download/run_messages.h"
#include "platform/files/folders.h"
#include "platform/files/long_path.h"
#include "platform/files/path_kind.h"
#include "platform/network/sha256_digest.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/file_code_page.h"
#include "tests/support/file_contents.h"
#include "tests/support/loopback_server.h"
#include "tests/support/nested_references.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wine.h"
#include "tests/support/zip_writer.h"

namespace kalvora {
namespace {

// Runs a whole download run on a fresh folder, with a recorder in the
// desktop opener's place, and keeps what it reported and opened.
class download_run_test : public ::testing::Test {
 protected:
  // The system the test runs on, handed in here once as the program's entry
  // hands in its own; tests put their answers into it call by call.
  download_run_test() : system_(platform::real_system()) {}

  void SetUp() override {
    system_.open_file = [this](const std::filesystem::path& file) -> std::optional<std::string> {
      opened_.push_back(platform::utf8_from_path(file));
      return std::nullopt;
    };
  }

  // Returns the reported lines but the last, each ended by a line break.
  // The last, which counts what the run did, is kept apart in `summary_`,
  // and the counts in `tally_`.
  std::string run(const download_options& fetching = {}) {
    download_run_observer observer;
    return run(observer, fetching);
  }

  std::string run(download_run_observer& observer, const download_options& fetching = {}) {
    std::string output;
    tally_ = run_download({.link_file = here("links.ini"),
                           .download_folder = fetched_into(),
                           .listed_folder = downloads_directory(),
                           .fetching = fetching,
                           .system = system_},
                          [&output](std::string_view line) { output += std::string(line) + "\n"; },
                          observer);
    if (output.empty()) {
      ADD_FAILURE() << "the run reported no line";
      return output;
    }
    const std::size_t last = output.rfind('\n', output.size() - 2) + 1;
    summary_ = output.substr(last, output.size() - last - 1);
    EXPECT_EQ(summary_, run_summary_line(tally_)) << "the last line is not the summary\n" << output;
    return output.substr(0, last);
  }

  // `relative` in the test's folder.
  std::filesystem::path here(const std::string& relative) const {
    return folder_.path() / std::filesystem::path(relative);
  }

  // The download folder as links are fetched into it and their lines show
  // it: spelt otherwise than the listed folder, so each is seen where it
  // belongs.
  std::string fetched_into() const {
    return platform::utf8_from_path(folder_.path()) + "/./Downloads";
  }

  // The download folder as the run lists it and opens its entries.
  std::string downloads_directory() const {
    return platform::utf8_from_path(folder_.path()) + platform::path_separator + "Downloads";
  }

  // The lines of a file saved in the run's download folder.
  std::string success(const std::string& name) const {
    return "File '" + name + "' downloaded successfully to '" + fetched_into() + "'\n" +
           testing::unmarked_line_under_wine(name, fetched_into());
  }

  // How many lines a download's success takes.
  static std::size_t success_lines() { return testing::running_under_wine() ? 2 : 1; }

  // The folder's names in the order the file system lists them.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(here("Downloads")))
      names.push_back(platform::utf8_from_path(entry.path().filename()));
    return names;
  }

  static void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  void write_links(const std::vector<std::string>& links) const {
    std::string file = "[links]\n";
    for (std::size_t index = 0; index < links.size(); ++index)
      file += std::to_string(index + 1) + " = " + links[index] + "\n";
    write_file(here("links.ini"), file);
  }

  static std::size_t line_count(const std::string& output) {
    return static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
  }

  testing::temporary_folder folder_;
  platform::system_calls system_;
  std::vector<std::string> opened_;
  std::string summary_;
  run_tally tally_;
};

// Windows takes a path of MAX_PATH characters or more only in its extended
// form, which Windows' msvcrt reads as missing (the Windows tests answer as
// it does): a download folder that deep is still listed, its installers
// opened and its archives unpacked.
TEST_F(download_run_test, ADownloadFolderPastMaxPathIsListedOpenedAndUnpacked) {
  std::filesystem::path start = folder_.path();
  for (int level = 0; level < 5; ++level) start /= std::string(60, 'r');
  const std::filesystem::path downloads = start / "Downloads";
  ASSERT_FALSE(platform::create_folders(downloads));
  write_file(platform::long_path(downloads / "setup.exe"), "MZ");
  write_file(platform::long_path(downloads / "tool.zip"),
             testing::zip_archive({{.name = "docs/readme.txt", .data = "read me"}}));
  download_run_observer observer;
  std::string output;
  const std::string listed = platform::utf8_from_path(downloads);
  run_download({.link_file = start / "links.ini",
                .download_folder = listed,
                .listed_folder = listed,
                .fetching = {},
                .system = system_},
               [&output](std::string_view line) { output += std::string(line) + "\n"; }, observer);
  EXPECT_EQ(output,
            "Section 'links' not found.\n"
            "Download finished: no links; 1 installer started, 1 archive unpacked\n");
  EXPECT_EQ(opened_, std::vector<std::string>{listed + platform::path_separator + "setup.exe"});
  std::error_code error;
  EXPECT_EQ(platform::kind_of(downloads / "docs" / "readme.txt", error), platform::path_kind::file)
      << "the archive was not unpacked";
}

// Windows compares names without regard to case, and publishers and
// servers spell the endings every way.
TEST_F(download_run_test, OpensInstallersAndUnpacksArchivesOfAnyCaseAndLeavesTheRest) {
  std::filesystem::create_directories(here("Downloads/folder.exe"));
  const std::vector<std::string> installers = {"a.exe", "B.EXE", "c.Msi", "Setup.Msi", "d.eXe",
                                               "E.MSI", ".hidden.exe"};
  for (const std::string& name : installers) write_file(here("Downloads") / name, "x");
  for (const char* name : {"notes.txt", "setup.exe#v2", "archive.zip.txt", "setup.exe.part"})
    write_file(here("Downloads") / name, "x");
  const std::vector<std::string> archives = {"plain.zip", "SETUP.ZIP", "Tools.Zip", "mixed.zIP"};
  for (const std::string& name : archives)
    write_file(here("Downloads") / name,
               testing::zip_archive({{.name = "from " + name + ".txt", .data = name}}));

  EXPECT_EQ(run(), "Section 'links' not found.\n");

  std::vector<std::string> expected;
  for (const std::string& name : listing()) {
    const bool installer = name == "folder.exe" || std::find(installers.begin(), installers.end(),
                                                             name) != installers.end();
    if (installer) expected.push_back(downloads_directory() + platform::path_separator + name);
  }
  EXPECT_EQ(opened_, expected);
  for (const std::string& name : archives)
    EXPECT_EQ(testing::read_bytes(here("Downloads/from " + name + ".txt")), name) << name;
}

// What an earlier run could not remove (a file being written when it
// ended, the old copy of an installer that still ran) is gone after the
// next run, in the download folder, in an archive's subfolder there and
// beside links.ini alike; names that merely look like them, the user's own
// files, and leftover names in the user's other folders beside links.ini
// stay.
TEST_F(download_run_test, AnEarlierRunsLeftoversGoAndNothingElse) {
  const std::string this_process = std::to_string(QCoreApplication::applicationPid());
  const std::vector<std::string> leftovers = {".kalvora-0123456789ab.part",
                                              ".kalvora-" + this_process + "-1.old"};
  std::vector<std::string> others = {"setup.exe.part", ".kalvora-0123456789ab.part.txt",
                                     "old.old", ".kalvora-notes.txt"};
#ifndef _WIN32
  // Windows' names ignore case: there this would be the leftover itself.
  others.push_back(".kalvora-0123456789AB.part");
#endif
  struct folder_case {
    const char* folder;
    bool swept;
  };
  const folder_case folders[] = {
      {".", true}, {"Downloads", true}, {"Downloads/tools/bin", true}, {"Documents", false}};
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const folder_case& each : folders) {
    std::filesystem::create_directories(here(each.folder));
    for (const std::string& name : leftovers) {
      write_file(here(each.folder) / name, "left over");
      std::filesystem::last_write_time(here(each.folder) / name, long_ago);
    }
    for (const std::string& name : others) {
      write_file(here(each.folder) / name, "kept");
      std::filesystem::last_write_time(here(each.folder) / name, long_ago);
    }
  }
  write_links({});

  EXPECT_EQ(run(), "[]\n");

  for (const folder_case& each : folders) {
    for (const std::string& name : leftovers)
      EXPECT_EQ(std::filesystem::exists(here(each.folder) / name), !each.swept)
          << each.folder << "/" << name;
    for (const std::string& name : others)
      EXPECT_EQ(testing::read_bytes(here(each.folder) / name), "kept") << each.folder << "/" << name;
  }
  EXPECT_EQ(testing::read_bytes(here("links.ini")), "[links]\n");
}

TEST_F(download_run_test, BadArchivesAreReportedAndTheRunGoesOn) {
  std::filesystem::create_directories(here("Downloads/folder.zip"));
  write_file(here("Downloads/not-an-archive.zip"), "plain text, not a ZIP archive");
  std::string damaged = testing::zip_archive({{.name = "damaged.txt", .data = "lost"}});
  damaged.resize(damaged.size() / 2);
  write_file(here("Downloads/damaged.zip"), damaged);
  write_file(here("Downloads/good.zip"), testing::zip_archive({{.name = "good.txt", .data = "kept"}}));
  write_file(here("Downloads/z.exe"), "x");

  const std::string output = run();

  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_NE(output.find("not-an-archive.zip"), std::string::npos) << output;
  EXPECT_NE(output.find("folder.zip"), std::string::npos) << output;
  EXPECT_NE(output.find("damaged.zip"), std::string::npos) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 4) << output;
  EXPECT_EQ(testing::read_bytes(here("Downloads/good.txt")), "kept");
  EXPECT_FALSE(std::filesystem::exists(here("Downloads/damaged.txt")));
}

// Whatever links.ini holds, the run goes on to the folder, and whatever the
// folder is, the links were dealt with first: each state of the one by each
// state of the other, with the line of each.
TEST_F(download_run_test, EveryLinkFileStateByEveryFolderState) {
  // A stranger's list, whose k3 stands for 64 KiB through references.
  const std::string past_the_bound =
      testing::sixty_four_kibibytes_in_k3() + "1 = %(k3)s/setup.exe\n";
  const struct {
    const char* name;
    std::optional<std::string> file;
    // The start of the run's first line.
    std::string line_start;
    bool folder = false;
  } link_files[] = {
      {"no links.ini", std::nullopt, "Section 'links' not found.\n"},
      {"only another section", "[other]\na = b\n", "Section 'links' not found.\n"},
      {"an empty section", "[links]\n", "[]\n"},
      {"a file that doesn't parse", "1 = an entry before any section\n", "links.ini, line 1: "},
      {"a folder named links.ini", std::nullopt,
       "links.ini: is a folder, not a file; it is left as it was\n", true},
      {"a link past 64 KiB of references", past_the_bound,
       "links.ini, line 6: key '1' in section 'links': its references make it longer than 64 "
       "KiB\n"},
      {"a stray '%' after comments and a further line",
       "# mine\n[links]\n1 = https://example.org/a.exe\n  b.exe\n; a note\n\n"
       "2 = https://example.org/My%20Setup.exe\n",
       "links.ini, line 7: key '2' in section 'links': a '%' that is neither '%%' nor '%(name)s' "
       "in 'https://example.org/My%20Setup.exe'; write a '%' in a link as '%%'\n"},
  };
  enum class folder_state { missing, file, installer };
  const struct {
    const char* name;
    folder_state state;
  } folders[] = {{"no Downloads", folder_state::missing},
                 {"Downloads is a file", folder_state::file},
                 {"Downloads holds an installer", folder_state::installer}};
  for (const auto& link_file : link_files) {
    for (const auto& folder : folders) {
      SCOPED_TRACE(std::string(link_file.name) + ", " + folder.name);
      std::filesystem::remove_all(here("links.ini"));
      std::filesystem::remove_all(here("Downloads"));
      opened_.clear();
      if (link_file.file) write_file(here("links.ini"), *link_file.file);
      if (link_file.folder) std::filesystem::create_directory(here("links.ini"));
      if (folder.state == folder_state::file) write_file(here("Downloads"), "not a folder");
      if (folder.state == folder_state::installer) {
        std::filesystem::create_directory(here("Downloads"));
        write_file(here("Downloads/setup.exe"), "x");
      }

      const std::string output = run();

      EXPECT_EQ(output.rfind(link_file.line_start, 0), 0u) << output;
      const std::string first_line = output.substr(0, output.find('\n') + 1);
      const std::string rest = output.substr(first_line.size());
      if (folder.state == folder_state::file) {
        EXPECT_EQ(rest.rfind("Error listing the folder '" + downloads_directory() + "': ", 0), 0u)
            << output;
        EXPECT_EQ(line_count(rest), 1u) << output;
      } else {
        EXPECT_EQ(rest, "") << output;
      }
      EXPECT_EQ(opened_, folder.state == folder_state::installer
                             ? std::vector<std::string>{downloads_directory() +
                                                        platform::path_separator + "setup.exe"}
                             : std::vector<std::string>{});
      EXPECT_EQ(summary_, std::string("Download finished: no links; ") +
                              (folder.state == folder_state::installer
                                   ? "1 installer started"
                                   : "nothing started or unpacked"));
    }
  }
}

TEST_F(download_run_test, ShellFailureIsReportedAndTheRunGoesOn) {
  std::filesystem::create_directory(here("Downloads"));
  write_file(here("Downloads/a.exe"), "x");
  write_file(here("Downloads/b.msi"), "x");
  system_.open_file = [this](const std::filesystem::path& file) -> std::optional<std::string> {
    opened_.push_back(platform::utf8_from_path(file));
    return "no application is associated with it";
  };
  const std::string output = run();
  EXPECT_EQ(opened_.size(), 2u);
  EXPECT_NE(output.find("Error opening '" + downloads_directory() + platform::path_separator + "a.exe': no application is associated with it\n"),
            std::string::npos)
      << output;
}

TEST_F(download_run_test, FetchesEveryLinkInOrderThenOpensAndUnpacksTheFolder) {
  testing::loopback_server server;
  server.serve("files/setup.exe", "MZ installer bytes");
  server.serve("files/bundle.zip",
               testing::zip_archive({{.name = "inner/tool.msi", .data = "inner installer"},
                                     {.name = "readme.txt", .data = "read me"}}));
  server.serve("files/notes.txt", "notes");
  const std::vector<std::string> links = {
      server.http_url("files/setup.exe"), server.http_url("files/missing.exe"),
      server.refused_url("files/refused.exe"), server.https_url("files/bundle.zip"),
      server.http_url("files/notes.txt")};
  write_links(links);

  const std::string output = run({.certificate_authority_file = server.certificate_authority_file()});

  const std::string expected_start = list_line(links) + "\n" + success("setup.exe") +
                                     "Error downloading file: the server answered 404 Not Found for '" + links[1] + "'\n";
  EXPECT_EQ(output.rfind(expected_start, 0), 0u) << output;
  const std::size_t refused = output.find("Error downloading file: ", expected_start.size());
  const std::size_t bundle = output.find(success("bundle.zip"));
  const std::size_t notes = output.find(success("notes.txt"));
  EXPECT_LT(refused, bundle) << output;
  EXPECT_LT(bundle, notes) << output;
  EXPECT_EQ(line_count(output), 3 + 3 * success_lines()) << output;

  std::vector<std::string> requested;
  for (const testing::logged_request& request : server.requests()) requested.push_back(request.path);
  EXPECT_EQ(requested, (std::vector<std::string>{"/files/setup.exe", "/files/missing.exe",
                                                 "/files/bundle.zip", "/files/notes.txt"}));

  // The archive is unpacked now; the installer in it is opened next time.
  const std::string setup = downloads_directory() + platform::path_separator + "setup.exe";
  EXPECT_EQ(opened_, std::vector<std::string>{setup});
  EXPECT_EQ(testing::read_bytes(here("Downloads/inner/tool.msi")), "inner installer");
  EXPECT_EQ(testing::read_bytes(here("Downloads/readme.txt")), "read me");
  EXPECT_TRUE(std::filesystem::exists(here("Downloads/bundle.zip")));

  std::filesystem::remove(here("links.ini"));
  std::filesystem::rename(here("Downloads/inner/tool.msi"), here("Downloads/tool.msi"));
  opened_.clear();
  run();
  std::vector<std::string> installers;
  for (const std::string& name : listing())
    if (name == "setup.exe" || name == "tool.msi")
      installers.push_back(downloads_directory() + platform::path_separator + name);
  EXPECT_EQ(opened_, installers);
}

// A run that breaks off keeps the complete copy of an earlier run, which the
// folder pass then unpacks as before, and leaves no temporary file.
TEST_F(download_run_test, BrokenTransfersKeepTheEarlierFileForTheFolderPass) {
  testing::loopback_server server;
  const std::string archive = testing::zip_archive({{.name = "tool.txt", .data = "tool"}});
  server.serve("bundle.zip", archive + std::string(100000, 'x'));
  std::filesystem::create_directory(here("Downloads"));
  write_file(here("Downloads/bundle.zip"), archive);
  write_links({server.http_url("reset/bundle.zip"), server.http_url("broken/bundle.zip")});

  const std::string output = run();

  EXPECT_EQ(line_count(output), 3u) << output;
  EXPECT_EQ(testing::read_bytes(here("Downloads/bundle.zip")), archive);
  EXPECT_EQ(testing::read_bytes(here("Downloads/tool.txt")), "tool");
  std::vector<std::string> names = listing();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bundle.zip", "tool.txt"}));
}

// A server that goes quiet, before its status line or in the body, is given
// up after the stall limit and the run goes on; a slow one that keeps
// sending is never cut: its gaps of 0.1 seconds stay far under the limit,
// also on a machine busy enough to stretch them many times over.
TEST_F(download_run_test, QuietLinksAreGivenUpAndTheRunGoesOn) {
  testing::loopback_server server;
  server.serve("quiet.bin", std::string(100000, 'q'));
  server.serve("slow.bin", std::string(100000, 's'));
  server.serve("next.exe", "MZ installer");
  const std::vector<std::string> links = {server.http_url("stall/quiet.bin"),
                                          server.http_url("silent/quiet.bin"),
                                          server.http_url("slow/slow.bin"),
                                          server.http_url("next.exe")};
  write_links(links);
  const std::string output = run({.certificate_authority_file = {}, .stall_limit = std::chrono::seconds(2)});

  EXPECT_EQ(output, list_line(links) + "\n" +
                        "Error downloading file: no data came from '" + links[0] +
                        "' for 2 seconds, so it was given up\n" +
                        "Error downloading file: no data came from '" + links[1] +
                        "' for 2 seconds, so it was given up\n" +
                        success("slow.bin") + success("next.exe"));
  EXPECT_EQ(testing::read_bytes(here("Downloads/slow.bin")), std::string(100000, 's'));
  EXPECT_FALSE(std::filesystem::exists(here("Downloads/quiet.bin")));
}

// A transfer that waits on a silent server looks at the run only when its
// timeouts ask, not in slices of a tenth of a second; the stall limit still
// ends it. The looks are counted while the link is fetched.
TEST_F(download_run_test, AQuietTransferWakesOnlyForItsTimeouts) {
  testing::loopback_server server;
  server.serve("quiet.bin", "quiet");
  const std::string link = server.http_url("silent/quiet.bin");
  write_links({link});
  struct look_counter : download_run_observer {
    void fetching(std::size_t, std::size_t, const std::string&) override { fetching_now = true; }
    bool keep_going() override {
      if (fetching_now) ++looks;
      return true;
    }
    bool fetching_now = false;
    int looks = 0;
  } observer;
  std::string output;
  run_download({.link_file = here("links.ini"),
                .download_folder = fetched_into(),
                .listed_folder = downloads_directory(),
                .fetching = {.certificate_authority_file = {},
                             .stall_limit = std::chrono::seconds(2)},
                .system = system_},
               [&output, &observer](std::string_view line) {
                 // The link's own line ends its fetch.
                 if (observer.fetching_now) observer.fetching_now = false;
                 output += std::string(line) + "\n";
               },
               observer);
  EXPECT_EQ(output, list_line({link}) + "\nError downloading file: no data came from '" + link +
                        "' for 2 seconds, so it was given up\n" +
                        "Download finished: 1 link, 0 saved, 1 failed; nothing started or unpacked\n");
  // Once as it starts, for libcurl's few timers of the connection, and at
  // the stall limit: twenty and more, were it to look every tenth of a
  // second.
  EXPECT_LE(observer.looks, 6) << "the transfer looked at the run in slices";
}

// Every outcome is one console line, also for a link that holds a line break
// (a pasted link is stored as a value of several lines), and a link with a
// query is saved, and opened, under its path's last part.
TEST_F(download_run_test, EveryLinkGivesOneLineAndQueriesAreNotPartOfTheName) {
  testing::loopback_server server;
  server.serve("setup.exe", "MZ installer");
  const std::string pasted = server.http_url("setup") + "\n\t.exe";
  write_file(here("links.ini"), "[links]\n1 = " + server.http_url("setup.exe?raw=true") + "\n2 = " +
                              pasted + "\n");

  const std::string output = run();

  EXPECT_EQ(line_count(output), 2 + success_lines()) << output;
  EXPECT_NE(output.find("\n" + success("setup.exe")),
            std::string::npos)
      << output;
  EXPECT_NE(output.find(server.http_url("setup") + "\\n.exe"), std::string::npos) << output;
  EXPECT_EQ(opened_, std::vector<std::string>{downloads_directory() + platform::path_separator +
                                              "setup.exe"});
}

// A pinned link's file takes its place only when its SHA-256 matches, checked
// on the bytes that finally arrived, after any redirect.
TEST_F(download_run_test, PinnedLinksSaveOnlyTheFileTheyPin) {
  testing::loopback_server server;
  const std::string installer = "MZ the real installer";
  // The SHA-256 of `installer`.
  const std::string digest = "ee3e6c07ff4d7831bf16af1998a035126f0802681d28dde39996c0924db0f9e4";
  server.serve("setup.exe", installer);
  server.serve("other/setup.exe", "MZ a tampered installer");
  const std::string wrong(64, '0');
  const std::string earlier = "the copy of an earlier run";
  const std::string success = this->success("setup.exe");
  const struct {
    const char* name;
    std::string link;
    std::string line;
    std::string saved;
    bool fetched;
  } cases[] = {
      {"matching pin", server.http_url("setup.exe#sha256=" + digest), success, installer, true},
      {"matching pin in capitals",
       server.http_url("setup.exe#sha256=" + QString::fromStdString(digest).toUpper().toStdString()),
       success, installer, true},
      {"matching pin behind a redirect",
       server.http_url("redirect/http/setup.exe#sha256=" + digest), success, installer, true},
      {"wrong pin", server.http_url("setup.exe#sha256=" + wrong),
       "Error downloading file: the file from '" + server.http_url("setup.exe#sha256=" + wrong) +
           "' has SHA-256 " + digest + ", but the link pins " + wrong + "\n",
       earlier, true},
      {"pin of another file behind a redirect",
       server.http_url("redirect/http/other/setup.exe#sha256=" + digest), "", earlier, true},
      {"malformed pin", server.http_url("setup.exe#sha256=" + digest.substr(1)),
       "Error downloading file: the pin in '" + server.http_url("setup.exe#sha256=" + digest.substr(1)) +
           "' is not a SHA-256 (64 hexadecimal digits)\n",
       earlier, false},
      {"no pin", server.http_url("other/setup.exe#v2"), success, "MZ a tampered installer", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(here("Downloads"));
    write_file(here("Downloads/setup.exe"), earlier);
    write_links({c.link});
    const std::size_t requests_before = server.requests().size();
    const std::string output = run();
    const std::string list = list_line({c.link}) + "\n";
    ASSERT_EQ(output.rfind(list, 0), 0u) << output;
    const std::string line = output.substr(list.size());
    if (c.line.empty()) {
      EXPECT_EQ(line.rfind("Error downloading file: the file from '", 0), 0u) << line;
    } else {
      EXPECT_EQ(line, c.line);
    }
    EXPECT_EQ(testing::read_bytes(here("Downloads/setup.exe")), c.saved);
    EXPECT_EQ(listing(), std::vector<std::string>{"setup.exe"});
    EXPECT_EQ(server.requests().size() > requests_before, c.fetched);
  }
}

// The run's last line counts each kind of outcome, and only what the run
// did: a link saved or failed, an installer started or refused by the
// desktop, an archive unpacked with a file of it failing, an archive that
// can't be read. Each failure also has its own line above.
TEST_F(download_run_test, TheLastLineCountsWhatTheRunDid) {
  testing::loopback_server server;
  server.serve("setup.exe", "MZ installer");
  server.serve("tools.zip", testing::zip_archive({{.name = "readme.txt", .data = "read me"},
                                                  {.name = "bad.txt", .data = "bad", .wrong_crc = true},
                                                  {.name = "tool.txt", .data = "tool"}}));
  write_links({server.http_url("setup.exe"), server.http_url("missing.exe"),
               server.http_url("tools.zip")});
  std::filesystem::create_directory(here("Downloads"));
  write_file(here("Downloads/refused.msi"), "not started");
  write_file(here("Downloads/old.zip"), "not an archive");
  system_.open_file = [this](const std::filesystem::path& file) -> std::optional<std::string> {
    opened_.push_back(platform::utf8_from_path(file));
    if (file.filename() == "refused.msi") return "no application is associated with it";
    return std::nullopt;
  };

  const std::string output = run();

  EXPECT_EQ(summary_,
            "Download finished: 3 links, 2 saved, 1 failed; 1 installer started, 1 installer not "
            "started, 1 archive unpacked, 1 of its files failed, 1 archive failed")
      << output;
  EXPECT_EQ(opened_.size(), 2u);
  EXPECT_EQ(testing::read_bytes(here("Downloads/tool.txt")), "tool");
}

// A run that its observer stops says so, and counts what it did up to then:
// a transfer broken off is a failure with its line, the links after it were
// never reached, and an archive whose unpacking was broken off was unpacked
// in part, neither whole nor failed.
TEST_F(download_run_test, AStoppedRunCountsWhatItDidUntilThen) {
  // Answers "stop" once the run has come to `stage`.
  struct stopping_observer : download_run_observer {
    enum class stage { receiving, opening, unpacking } at;
    explicit stopping_observer(stage given) : at(given) {}
    void receiving(const transfer_progress&) override { stop |= at == stage::receiving; }
    void opening(const std::string&) override { stop |= at == stage::opening; }
    void unpacking(const std::string&) override { stop |= at == stage::unpacking; }
    bool keep_going() override { return !stop; }
    bool stop = false;
  };
  testing::loopback_server server;
  server.serve("large.bin", std::string(4 << 20, 'x'));
  server.serve("next.exe", "MZ installer");
  const struct {
    const char* name;
    stopping_observer::stage stage;
    std::vector<std::string> links;
    std::vector<std::string> downloads;
    std::string summary;
  } cases[] = {
      {"in a transfer",
       stopping_observer::stage::receiving,
       {server.http_url("held/large.bin"), server.http_url("next.exe")},
       {"earlier.exe"},
       "Download stopped: 2 links, 0 saved, 1 failed, 1 not fetched; nothing started or unpacked"},
      {"at the first installer",
       stopping_observer::stage::opening,
       {},
       {"a.exe", "b.exe", "c.exe"},
       "Download stopped: no links; 1 installer started"},
      {"in an archive",
       stopping_observer::stage::unpacking,
       {},
       {"tools.zip"},
       "Download stopped: no links; 1 archive unpacked in part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(here("Downloads"));
    std::filesystem::create_directory(here("Downloads"));
    opened_.clear();
    for (const std::string& name : c.downloads)
      write_file(here("Downloads") / name,
                 name.ends_with(".zip") ? testing::zip_archive({{.name = "one.txt", .data = "1"},
                                                                {.name = "two.txt", .data = "2"}})
                                        : "MZ");
    write_links(c.links);
    stopping_observer observer(c.stage);
    const std::string output = run(observer);
    EXPECT_EQ(summary_, c.summary) << output;
    EXPECT_EQ(opened_.size(), c.stage == stopping_observer::stage::opening ? 1u : 0u);
  }
  server.release("large.bin");
}

// `url` with `sign_in` ("user:pw@") before its host.
std::string signed_in(const std::string& url, const std::string& sign_in) {
  const std::size_t host = url.find("://") + 3;
  return url.substr(0, host) + sign_in + url.substr(host);
}

// `text` (ASCII) as a line shows it when at most `most` characters fit.
std::string cut(const std::string& text, std::size_t most) {
  return text.size() <= most ? text : text.substr(0, most - 1) + "\u2026";
}

// A redirect from https to http is refused before anything is asked of the
// http address, whose answer anyone on its way could write; what stays or
// becomes encrypted is followed as before.
TEST_F(download_run_test, AnHttpsLinkIsNeverFollowedToHttp) {
  testing::loopback_server server;
  const std::string installer = "MZ the installer";
  server.serve("setup.exe", installer);
  server.serve("downgraded/setup.exe", installer);
  const std::string earlier = "the copy of an earlier run";
  const std::string target = server.http_url("downgraded/setup.exe");
  const auto refused = [&](const std::string& link, const std::string& by_way_of,
                           const std::string& fate) {
    return "Error downloading file: '" + link + "' could not be fetched: it redirects to " +
           by_way_of + "'" + target + "', which is not encrypted; " + fate + "\n";
  };
  const std::string downgrade = server.https_url("redirect/http/downgraded/setup.exe");
  const std::string late_downgrade =
      server.http_url("redirect/https/redirect/http/downgraded/setup.exe");
  const struct {
    const char* name;
    std::string link;
    bool earlier_file;
    std::string line;
    std::optional<std::string> left;
  } cases[] = {
      {"https to https on the same host", server.https_url("redirect/https/setup.exe"), true,
       success("setup.exe"), installer},
      {"http to https", server.http_url("redirect/https/setup.exe"), true, success("setup.exe"),
       installer},
      {"http to http", server.http_url("redirect/http/setup.exe"), true, success("setup.exe"),
       installer},
      {"https to http", downgrade, true, refused(downgrade, "", "the earlier file was kept"),
       earlier},
      {"https to http, no earlier file", downgrade, false,
       refused(downgrade, "", "nothing was saved"), std::nullopt},
      {"http to https, then to http", late_downgrade, true,
       refused(late_downgrade,
               "'" + server.https_url("redirect/http/downgraded/setup.exe") +
                   "', which redirects to ",
               "the earlier file was kept"),
       earlier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(here("Downloads"));
    std::filesystem::create_directories(here("Downloads"));
    if (c.earlier_file) write_file(here("Downloads/setup.exe"), earlier);
    write_links({c.link});
    const std::size_t requests_before = server.requests().size();

    const std::string output =
        run({.certificate_authority_file = server.certificate_authority_file()});

    EXPECT_EQ(output, list_line({c.link}) + "\n" + c.line);
    if (c.left) {
      EXPECT_EQ(testing::read_bytes(here("Downloads/setup.exe")), *c.left);
    } else {
      EXPECT_FALSE(std::filesystem::exists(here("Downloads/setup.exe")));
    }
    const std::vector<testing::logged_request> requests = server.requests();
    for (std::size_t index = requests_before; index < requests.size(); ++index)
      EXPECT_NE(requests[index].path, "/downgraded/setup.exe") << "the http address was asked";
  }
}

// Every line that shows a link shows its password as "***" and its user
// name as typed, whether the line comes from the list, the server's answer,
// a redirect or a link that libcurl refuses; the same link without a
// password gives the same lines otherwise.
TEST_F(download_run_test, ALinksPasswordIsShownInNoLine) {
  testing::loopback_server server;
  server.serve("setup.exe", "MZ installer bytes");
  server.serve("index.html", "<html>the server's own page</html>");
  const std::string origin = server.http_url("");
  const std::string host = origin.substr(7, origin.size() - 8);
  struct password_case {
    const char* name;
    std::string link;
    // The line, given the link and a redirect's target as they must be shown.
    std::function<std::string(const std::string&, const std::string&)> line;
    // Where the line holds libcurl's own words, they follow this much of it.
    bool whole = true;
    // Whether the list line comes first: a links.ini that can't be read has
    // none.
    bool listed = true;
  };
  const password_case cases[] = {
      {"a failure line", server.http_url("status/404/setup.exe"),
       [](const std::string& link, const std::string&) {
         return "Error downloading file: the server answered 404 Not Found for '" + link + "'";
       }},
      {"the address a redirect reached", server.http_url("redirect/http/status/404/setup.exe"),
       [&](const std::string& link, const std::string& sign_in) {
         return "Error downloading file: the server answered 404 Not Found for '" + link +
                "' (redirected to '" +
                signed_in(server.http_url("status/404/setup.exe"), sign_in) + "')";
       }},
      {"a redirect's own sign-in", server.http_url("redirect/location/setup.exe?ftp://me:t0ken@" + host + "/x"),
       [&](const std::string& link, const std::string&) {
         return "Error downloading file: '" + link + "' could not be fetched: it redirects to 'ftp://me:***@" +
                host + "/x', and only http and https addresses are fetched";
       }},
      {"a refused downgrade", server.https_url("redirect/http/setup.exe"),
       [&](const std::string& link, const std::string&) {
         return "Error downloading file: '" + link + "' could not be fetched: it redirects to '" +
                server.http_url("setup.exe") + "', which is not encrypted; nothing was saved";
       }},
      {"a body cut short", server.http_url("short/setup.exe"),
       [](const std::string& link, const std::string&) {
         return "Error downloading file: '" + link +
                "' ended after 9 of the 18 bytes the server announced";
       }},
      {"a pin that is no digest", server.http_url("setup.exe#sha256=abc"),
       [](const std::string& link, const std::string&) {
         return "Error downloading file: the pin in '" + link +
                "' is not a SHA-256 (64 hexadecimal digits)";
       }},
      // Named after its host, as the same link without a sign-in is.
      {"a link without a path", origin.substr(0, origin.size() - 1),
       [&](const std::string& link, const std::string&) {
         return "An unexpected error occurred: cannot save '" + link + "' as '" + host +
                "': the name holds ':', which Windows does not allow";
       }},
      {"a link that libcurl refuses", server.http_url("set up.exe"),
       [](const std::string& link, const std::string&) {
         return "Error downloading file: '" + link + "' is not a usable address: ";
       },
       false},
      {"a link that links.ini can't resolve", server.http_url("50%off.exe"),
       [](const std::string& link, const std::string&) {
         return "links.ini, line 2: key '1' in section 'links': a '%' that is neither '%%' nor "
                "'%(name)s' in '" + link + "'; write a '%' in a link as '%%'";
       },
       true, false},
  };
  for (const auto& c : cases) {
    for (const std::string sign_in : {"", "user:s3cret@"}) {
      SCOPED_TRACE(std::string(c.name) + (sign_in.empty() ? ", no password" : ", a password"));
      std::filesystem::remove_all(here("Downloads"));
      const std::string link = sign_in.empty() ? c.link : signed_in(c.link, sign_in);
      write_links({link});
      const std::string shown_sign_in = sign_in.empty() ? "" : "user:***@";
      const std::string shown = sign_in.empty() ? c.link : signed_in(c.link, shown_sign_in);

      const std::string output =
          run({.certificate_authority_file = server.certificate_authority_file()});

      const std::string start =
          (c.listed ? "['" + shown + "']\n" : "") + c.line(shown, shown_sign_in);
      if (c.whole) {
        EXPECT_EQ(output, start + "\n");
      } else {
        EXPECT_EQ(output.rfind(start, 0), 0u) << output;
        EXPECT_EQ(line_count(output), 2u) << output;
      }
      EXPECT_EQ(output.find("s3cret"), std::string::npos) << output;
    }
  }
}

// A format character (a right-to-left override that makes "inv\u202efdp.exe"
// read as "invexe.pdf") is escaped wherever outside text reaches a line: a
// reason phrase, a content type, a file name, a key of links.ini and an
// archive's member; the same text without one is shown as it is. links.ini
// is written in the code page of text files, which under Wine (1252) holds
// no override, but a soft hyphen.
TEST_F(download_run_test, FormatCharactersAreEscapedInEveryLine) {
  testing::loopback_server server;
  const std::string rlo = "\u202e";
  const testing::format_character stored = testing::storable_format_character();
  server.serve("inv" + stored.utf8 + "fdp.exe", "MZ installer");
  server.serve("invoice.exe", "MZ installer");
  server.serve("notes/setup.exe", "not a program");
  const auto link_file = [](const std::string& link) {
    return "[links]\n1 = " + QString::fromStdString(link).replace("%", "%%").toStdString() + "\n";
  };
  const auto list = [](const std::string& shown) { return "['" + shown + "']\n"; };
  const auto not_found = [](const std::string& reason, const std::string& link) {
    return "Error downloading file: the server answered 404 " + reason + " for '" + link + "'\n";
  };
  const auto other_kind = [](const std::string& type, const std::string& link) {
    return "Error downloading file: '" + link + "' sent a file of another kind (" + type +
           ", 13 bytes), not the program its name says; nothing was saved\n";
  };
  const std::string phrase = server.http_url("reason/404/setup.exe?Not%20Found%E2%80%AEevil");
  const std::string plain_phrase = server.http_url("reason/404/setup.exe?Not%20Found");
  const std::string type = server.http_url("typed/notes/setup.exe?text%2Fplain%E2%80%AE");
  const std::string plain_type = server.http_url("typed/notes/setup.exe?text%2Fplain");
  const std::string name = server.http_url("inv" + stored.utf8 + "fdp.exe");
  const std::string shown_name = server.http_url("inv" + stored.escaped + "fdp.exe");
  const struct {
    const char* name;
    std::string links;
    // An archive in the download folder, with one member of this name.
    std::optional<std::string> member;
    std::string output;
  } cases[] = {
      {"a reason phrase", link_file(phrase), std::nullopt,
       list(phrase) + not_found("Not Found\\u202eevil", phrase)},
      {"a plain reason phrase", link_file(plain_phrase), std::nullopt,
       list(plain_phrase) + not_found("Not Found", plain_phrase)},
      {"a content type", link_file(type), std::nullopt,
       list(type) + other_kind("text/plain\\u202e", type)},
      {"a plain content type", link_file(plain_type), std::nullopt,
       list(plain_type) + other_kind("text/plain", plain_type)},
      {"a file name", link_file(name), std::nullopt,
       list(shown_name) + success("inv" + stored.escaped + "fdp.exe")},
      {"a plain file name", link_file(server.http_url("invoice.exe")), std::nullopt,
       list(server.http_url("invoice.exe")) + success("invoice.exe")},
      {"a key", "[links]\n1 = a\n1" + stored.utf8 + " = b\n1" + stored.utf8 + " = c\n",
       std::nullopt, "links.ini, line 4: key '1" + stored.escaped + "' occurs twice in section 'links'\n"},
      {"a plain key", "[links]\n1 = a\n1 = b\n", std::nullopt,
       "links.ini, line 3: key '1' occurs twice in section 'links'\n"},
      {"a member", "", "inv" + rlo + "fdp.exe",
       "Section 'links' not found.\nError extracting 'inv\\u202efdp.exe' from '"},
      {"a plain member", "", "invoice.exe",
       "Section 'links' not found.\nError extracting 'invoice.exe' from '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(here("Downloads"));
    std::filesystem::remove_all(here("links.ini"));
    if (!c.links.empty()) write_file(here("links.ini"), testing::file_text(c.links));
    if (c.member) {
      std::filesystem::create_directories(here("Downloads"));
      write_file(here("Downloads/files.zip"),
                 testing::zip_archive({{.name = *c.member,
                                        .data = "MZ installer",
                                        .flags = testing::zip_utf8_name_flag,
                                        .wrong_crc = true}}));
    }

    const std::string output = run();

    if (c.member) {
      EXPECT_EQ(output.rfind(c.output, 0), 0u) << output;
      EXPECT_EQ(line_count(output), 2u) << output;
    } else {
      EXPECT_EQ(output, c.output);
    }
  }
}

// What a server sends is cut beyond 200 characters and a link in a failure
// line beyond 2,000, each with a mark of the cut, so a 60 kB Location or
// reason phrase makes no 60 kB line; the list line keeps every link whole.
TEST_F(download_run_test, LongServerTextsAndLinksAreCutInTheirLines) {
  testing::loopback_server server;
  const auto target = [&](std::size_t length) {
    return server.http_url("status/404/" + std::string(length, 'a'));
  };
  const auto redirected = [&](const std::string& location) {
    return server.http_url("redirect/location/setup.exe?" + location);
  };
  const auto reason = [&](const std::string& phrase) {
    return server.http_url("reason/404/setup.exe?" + phrase);
  };
  const auto not_found = [](const std::string& phrase, const std::string& link) {
    return "Error downloading file: the server answered 404 " + phrase + " for '" +
           cut(link, 2000) + "'";
  };
  const std::string long_link = server.http_url("status/404/" + std::string(1500, 'l'));
  const std::string very_long_link = server.http_url("status/404/" + std::string(5000, 'l'));
  const std::string huge_link = server.http_url(std::string(9'000'000, 'h'));
  const struct {
    const char* name;
    std::string link;
    std::string line;
    // Where the line holds libcurl's own words, they follow this much of it.
    bool whole = true;
  } cases[] = {
      {"a long Location", redirected(target(100)),
       not_found("Not Found", redirected(target(100))) + " (redirected to '" + target(100) + "')"},
      {"a very long Location", redirected(target(60'000)),
       not_found("Not Found", redirected(target(60'000))) + " (redirected to '" +
           cut(target(60'000), 200) + "')"},
      {"a short reason phrase", reason("Gone"), not_found("Gone", reason("Gone"))},
      {"a long reason phrase", reason(std::string(60'000, 'R')),
       not_found(cut(std::string(60'000, 'R'), 200), reason(std::string(60'000, 'R')))},
      {"a long link", long_link, not_found("Not Found", long_link)},
      {"a very long link", very_long_link, not_found("Not Found", very_long_link)},
      // libcurl reads no address of more than 8 MB.
      {"a link of 9 MB", huge_link,
       "Error downloading file: '" + cut(huge_link, 2000) + "' is not a usable address: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_links({c.link});

    const std::string output = run();

    const std::string start = "['" + c.link + "']\n" + c.line;
    if (c.whole) {
      EXPECT_TRUE(output == start + "\n") << cut(output, 3000);
    } else {
      EXPECT_EQ(output.rfind(start, 0), 0u) << cut(output, 3000);
      EXPECT_EQ(line_count(output), 2u);
    }
  }
}

// A pinned installer is what the shell is handed: no archive's member takes
// its place, in any letter case, whichever of the two the folder lists
// first, also where the pinned download failed and left the earlier file or
// nothing there; a member of another name, one in a subfolder, and one over
// an unpinned download are unpacked as ever.
TEST_F(download_run_test, NoMemberTakesThePlaceOfAPinnedDownload) {
  testing::loopback_server server;
  const std::string pinned = "MZ the pinned installer";
  const std::string planted = "MZ the archive's installer";
  const std::string earlier = "MZ an earlier run's installer";
  server.serve("setup.exe", pinned);
  platform::sha256_digest sha256;
  sha256.add(pinned);
  const std::string digest = sha256.hex();
  const std::string pin = "#sha256=" + digest;
  const std::string wrong_pin = "#sha256=" + std::string(64, '0');
  const struct {
    const char* name;
    std::string link;
    std::optional<std::string> earlier;
    std::string member;
    bool refused;
    // What setup.exe holds when the shell is handed it and after the run.
    std::optional<std::string> setup;
  } cases[] = {
      {"a member of the pinned file's name", server.http_url("setup.exe" + pin), earlier,
       "setup.exe", true, pinned},
      {"a member of that name in capitals", server.http_url("setup.exe" + pin), earlier,
       "SETUP.EXE", true, pinned},
      {"a member of another name", server.http_url("setup.exe" + pin), earlier, "other.exe", false,
       pinned},
      {"a member of that name in a subfolder", server.http_url("setup.exe" + pin), earlier,
       "tools/setup.exe", false, pinned},
      {"a member over an unpinned download", server.http_url("setup.exe"), earlier, "setup.exe",
       false, planted},
      {"a member over a pinned download whose digest was wrong",
       server.http_url("setup.exe" + wrong_pin), earlier, "Setup.exe", true, earlier},
      {"a member over the earlier file of a link whose pin is malformed",
       server.http_url("setup.exe#sha256=" + digest.substr(1)), earlier, "setup.exe", true, earlier},
      {"a member where a pinned download found nothing", server.http_url("missing/setup.exe" + pin),
       std::nullopt, "setup.exe", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(here("Downloads"));
    std::filesystem::create_directories(here("Downloads"));
    if (c.earlier) write_file(here("Downloads/setup.exe"), *c.earlier);
    write_file(here("Downloads/tools.zip"),
               testing::zip_archive({{.name = c.member, .data = planted}}));
    write_links({c.link});
    std::vector<std::optional<std::string>> handed;
    system_.open_file = [&](const std::filesystem::path& file) -> std::optional<std::string> {
      handed.push_back(testing::read_bytes(file));
      return std::nullopt;
    };

    const std::string output = run();

    const std::string refusal = "Error extracting '" + c.member + "' from '" +
                                downloads_directory() + platform::path_separator +
                                "tools.zip': it would take the place of 'setup.exe', which a "
                                "link of this run pins to its SHA-256\n";
    EXPECT_EQ(output.find(refusal) != std::string::npos, c.refused) << output;
    EXPECT_EQ(output.find("Error extracting"), c.refused ? output.find(refusal) : std::string::npos)
        << output;
    EXPECT_EQ(testing::read_bytes(here("Downloads/setup.exe")), c.setup);
    // Where a member replaced an unpinned download, what the shell was
    // handed depends on which of the two the folder listed first.
    if (c.setup && *c.setup != planted) {
      EXPECT_EQ(handed, std::vector<std::optional<std::string>>{c.setup});
    }
    if (c.refused) {
      std::vector<std::string> expected = {"tools.zip"};
      if (c.setup) expected.insert(expected.begin(), "setup.exe");
      EXPECT_EQ(testing::folder_entries(here("Downloads")), expected);
    } else {
      EXPECT_EQ(testing::read_bytes(here("Downloads") / c.member), planted);
    }
  }
}

// Where the system lets another program write the file in place while a
// download or an archive's member is compared with it (a share whose
// server keeps no sharing, say), what that program writes into the compared
// part is never placed. A download's line says so, and the file stays as
// the program left it, also where a pinned download's bytes were the file's
// own; left alone, the bytes that came are placed. The other program writes
// as the first block copied from the file in place goes out, into a block
// that the copy reads next. A member copies nothing from the file in place:
// unpacked again from its first byte, it is placed as it came.
TEST_F(download_run_test, WhatAnotherProgramWritesWhileAFileIsComparedIsNeverPlaced) {
  testing::loopback_server server;
  std::string earlier(700000, '\0');
  for (std::size_t index = 0; index < earlier.size(); ++index)
    earlier[index] = static_cast<char>(index * 7 % 251);
  std::string changed = earlier;
  changed.back() ^= 1;
  const std::string meanwhile = "written meanwhile";
  std::string left = earlier;
  left.replace(400000, meanwhile.size(), meanwhile);
  platform::sha256_digest sha256;
  sha256.add(earlier);
  const std::string pin = "#sha256=" + sha256.hex();
  server.serve("changed/tool.bin", changed);
  server.serve("same/tool.bin", earlier);
  const struct {
    const char* name;
    std::string link;
    // What the archive's tool.bin holds, where the link is none.
    std::string member;
    bool written_meanwhile;
    std::string line;
    std::string saved;
  } cases[] = {
      {"a download, its last byte changed, left alone", server.http_url("changed/tool.bin"), "",
       false, "File 'tool.bin' downloaded successfully", changed},
      {"a download, its last byte changed, written meanwhile",
       server.http_url("changed/tool.bin"), "", true,
       "Error downloading file: the file in place '" + fetched_into() + platform::path_separator +
           "tool.bin' changed while it was compared with '" + server.http_url("changed/tool.bin") +
           "'; nothing was saved and it was left as it is",
       left},
      {"a pinned download of the same bytes, written meanwhile",
       server.http_url("same/tool.bin" + pin), "", true,
       "Error downloading file: the file in place '" + fetched_into() + platform::path_separator +
           "tool.bin' changed while it was compared with '" + server.http_url("same/tool.bin" + pin) +
           "'; nothing was saved and it was left as it is",
       left},
      {"a member, its last byte changed, left alone", "", changed, false, "", changed},
      {"a member, its last byte changed, written meanwhile", "", changed, true, "", changed},
  };
  const platform::system_calls real = system_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(here("Downloads"));
    std::filesystem::create_directories(here("Downloads"));
    write_file(here("Downloads/tool.bin"), earlier);
    if (!c.member.empty())
      write_file(here("Downloads/tools.zip"),
                 testing::zip_archive({{.name = "tool.bin", .data = c.member}}));
    write_links(c.link.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.link});
    system_ = real;
    system_.open_compared = [](const std::filesystem::path& file) {
      return std::make_unique<platform::read_only_file>(file, platform::other_writers::let_in);
    };
    bool written = false;
    system_.write_file = [&](std::FILE* file, const char* data, std::size_t size) {
      if (c.written_meanwhile && !written) {
        testing::write_bytes_at(here("Downloads/tool.bin"), 400000, meanwhile);
        written = true;
      }
      return real.write_file(file, data, size);
    };

    const std::string output = run();

    EXPECT_EQ(written, c.written_meanwhile);
    const bool refused = c.line.rfind("Error", 0) == 0;
    if (!c.line.empty()) {
      EXPECT_NE(output.find("\n" + c.line), std::string::npos) << output;
    }
    EXPECT_EQ(output.find("Error"), refused ? output.find(c.line) : std::string::npos) << output;
    EXPECT_EQ(testing::read_bytes(here("Downloads/tool.bin")), c.saved);
    const std::vector<std::string> names = {"tool.bin", "tools.zip"};
    EXPECT_EQ(testing::folder_entries(here("Downloads")),
              c.member.empty() ? std::vector<std::string>{"tool.bin"} : names);
  }
  system_ = real;
}

}  // namespace
}  // namespace kalvora
