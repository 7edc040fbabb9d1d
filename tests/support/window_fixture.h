// A fixture that opens the program's window on a fresh folder of its own.
#pragma once

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/window.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/temporary_folder.h"

namespace kalvora::testing {

// The lines, each ended by a line break, for a check's message.
inline std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The window's link list file and download folder lie in the test's folder,
// its console lines are kept in `lines_`, and its system is `system_`, which
// a test may change before it clicks.
class window_fixture : public ::testing::Test {
 protected:
  // The system the test runs on, handed in here once as the program's entry
  // hands in its own; tests put their answers into it call by call.
  window_fixture() : system_(platform::real_system()) {}

  void SetUp() override {
    open_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    settle();
  }

  // Creates and shows the window anew, as the program's entry does.
  void open_window() {
    const std::string downloads = platform::utf8_from_path(downloads_folder());
    window_ = create_window(
        {{.link_file = link_file(),
          .download_folder = downloads,
          .listed_folder = downloads,
          .fetching = fetching_,
          .system = system_,
          .held_file_wait = held_file_wait_},
         [this](std::string_view line) { lines_.emplace_back(line); },
         [this] { return clock_(); }});
    window_->show();
    window_->activateWindow();
  }

  std::filesystem::path link_file() const { return folder_.path() / "links.ini"; }
  std::filesystem::path downloads_folder() const { return folder_.path() / "Downloads"; }

  // Writes `links` to the link list file as "Submit Link" stores them, each
  // "%" doubled, so that a run reads them back as they are given.
  void write_links(const std::vector<std::string>& links) const {
    std::ofstream file(link_file(), std::ios::binary);
    file << "[links]\n";
    for (std::size_t index = 0; index < links.size(); ++index) {
      std::string stored;
      for (const char c : links[index]) stored += c == '%' ? std::string("%%") : std::string(1, c);
      file << index + 1 << " = " << stored << "\n";
    }
  }

  // Lets queued layout requests and deferred deletions run, as the event
  // loop would between two user actions.
  static void settle() {
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }

  static void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
    settle();
  }

  temporary_folder folder_;
  platform::system_calls system_;
  // How links are fetched and the bound of a run's pauses for held files,
  // read when the window opens.
  download_options fetching_;
  std::chrono::milliseconds held_file_wait_ = default_held_file_wait;
  std::vector<std::string> lines_;
  // The clock that paces what a reader is told of a run; it stands still
  // unless a test makes it move.
  clock_reading clock_ = [] { return std::chrono::steady_clock::time_point{}; };
  std::unique_ptr<QWidget> window_;
};

}  // namespace kalvora::testing
