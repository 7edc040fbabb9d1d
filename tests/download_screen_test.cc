#include "app/download_screen.h"

#include <QLabel>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <fstream>

#include "tests/support/loopback_server.h"
#include "tests/support/window_fixture.h"

namespace kalvora {
namespace {

// The lines, each ended by a line break, for messages.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class download_screen_test : public testing::window_fixture {
 protected:
  // Queues a click at `position` of the window, as the window system would:
  // it goes to whatever widget lies there when it is delivered.
  static void queue_click(QPoint position) {
    QWindow* window = root->windowHandle();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QCoreApplication::postEvent(
          window, new QMouseEvent(type, position, window->mapToGlobal(position), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                  Qt::NoModifier));
    }
  }

  // Counts the clicks and keys that reach any object while it lives.
  struct input_counter : QObject {
    input_counter() { qApp->installEventFilter(this); }
    ~input_counter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
      const QEvent::Type type = event->type();
      if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
          type == QEvent::KeyPress)
        ++count;
      return false;
    }
    int count = 0;
  };

  // Calls `on_paint` with the status text whenever the status or the
  // progress bar is painted, i.e. whenever the user could see the run's
  // progress. The bar alone is not enough: two links that both end full
  // leave it unchanged, so only the status is painted anew.
  struct progress_painting : QObject {
    explicit progress_painting(std::function<void(const QString&)> on_paint)
        : on_paint_(std::move(on_paint)) {
      qApp->installEventFilter(this);
    }
    ~progress_painting() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
      if (event->type() != QEvent::Paint || object == label) return false;
      if (!qobject_cast<QProgressBar*>(object) && !qobject_cast<QLabel*>(object)) return false;
      const QStringList texts = visible_status_texts();
      if (!texts.isEmpty() && !texts.front().isEmpty()) on_paint_(texts.front());
      return false;
    }
    std::function<void(const QString&)> on_paint_;
  };

  void write_links(const std::vector<std::string>& links) {
    std::ofstream file(link_file(), std::ios::binary);
    file << "[links]\n";
    for (std::size_t index = 0; index < links.size(); ++index)
      file << index + 1 << " = " << links[index] << "\n";
  }

  static QStringList visible_status_texts() {
    QStringList texts;
    for (QLabel* each : root->findChildren<QLabel*>())
      if (each != label && each->isVisible()) texts << each->text();
    return texts;
  }
};

TEST_F(download_screen_test, ShowsProgressIgnoresClicksAndReturnsToTheMainScreen) {
  std::filesystem::create_directory(downloads_folder());
  std::ofstream(downloads_folder() / "setup.exe") << "installer";
  const QPoint add_link_centre = button1->geometry().center();
  const QPoint download_centre = button2->geometry().center();

  QStringList shown_while_opening;
  system_.open_file = [&](const std::filesystem::path&) -> std::optional<std::string> {
    shown_while_opening = visible_status_texts();
    // Clicks where both main-screen buttons were and will be again, and a
    // key, still queued when the run ends: none of them may act.
    queue_click(add_link_centre);
    queue_click(download_centre);
    QCoreApplication::postEvent(root->windowHandle(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
    return std::nullopt;
  };

  QTest::mouseClick(button2.get(), Qt::LeftButton);
  input_counter after_the_run;
  settle();
  EXPECT_EQ(after_the_run.count, 0) << "input made during the run was delivered after it";

  EXPECT_EQ(shown_while_opening, QStringList{"Opening setup.exe"});
  EXPECT_EQ(lines_, std::vector<std::string>{"Section 'links' not found."});
  ASSERT_TRUE(button1.exists());
  ASSERT_TRUE(button2.exists());
  EXPECT_FALSE(add_link.exists()) << "a click made during the run acted afterwards";
  EXPECT_TRUE(visible_status_texts().isEmpty());
  for (QProgressBar* bar : root->findChildren<QProgressBar*>()) EXPECT_FALSE(bar->isVisible());
}

TEST_F(download_screen_test, ClosingTheWindowStopsTheRun) {
  std::filesystem::create_directory(downloads_folder());
  for (const char* name : {"a.exe", "b.exe", "c.exe"})
    std::ofstream(downloads_folder() / name) << "installer";
  int opened = 0;
  system_.open_file = [&](const std::filesystem::path&) -> std::optional<std::string> {
    ++opened;
    root->close();
    return std::nullopt;
  };
  click(button2.get());
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(root->isVisible());
}

TEST_F(download_screen_test, ClosingTheWindowDuringARunEndsTheEventLoop) {
  std::filesystem::create_directory(downloads_folder());
  std::ofstream(downloads_folder() / "a.exe") << "installer";
  system_.open_file = [](const std::filesystem::path&) -> std::optional<std::string> {
    root->close();
    return std::nullopt;
  };
  bool timed_out = false;
  QTimer::singleShot(0, [] { QTest::mouseClick(button2.get(), Qt::LeftButton); });
  QTimer::singleShot(10000, [&timed_out] {
    timed_out = true;
    QCoreApplication::exit(1);
  });
  const int exit_code = QApplication::exec();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(exit_code, 0);
}

TEST_F(download_screen_test, ShowsWhichLinkIsFetchedWithAProgressBar) {
  testing::loopback_server server;
  server.serve("large.bin", std::string(4 << 20, 'x'));
  server.serve("small.bin", "small");
  write_links({server.http_url("large.bin"), server.http_url("small.bin")});
  QStringList painted;
  {
    progress_painting watch([&](const QString& status) {
      if (painted.isEmpty() || painted.back() != status) painted << status;
    });
    click(button2.get());
  }
  EXPECT_EQ(painted, (QStringList{"Downloading 1 of 2: large.bin", "Downloading 2 of 2: small.bin"}));
  EXPECT_TRUE(button1.exists());
  EXPECT_TRUE(visible_status_texts().isEmpty());
}

TEST_F(download_screen_test, ClosingTheWindowAbandonsTheTransferUnderWay) {
  testing::loopback_server server;
  server.serve("large.bin", std::string(8 << 20, 'x'));
  server.serve("next.exe", "installer");
  write_links({server.http_url("large.bin"), server.http_url("next.exe")});
  std::filesystem::create_directory(downloads_folder());
  std::ofstream(downloads_folder() / "earlier.exe") << "installer";
  int opened = 0;
  system_.open_file = [&](const std::filesystem::path&) -> std::optional<std::string> {
    ++opened;
    return std::nullopt;
  };
  {
    progress_painting watch([](const QString&) {
      QMetaObject::invokeMethod(root, &QWidget::close, Qt::QueuedConnection);
    });
    click(button2.get());
  }
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[1].rfind("Error downloading file: ", 0), 0u) << lines_[1];
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(std::filesystem::exists(downloads_folder() / "next.exe"));
  EXPECT_FALSE(root->isVisible());
}

// While a server keeps the run waiting, the window goes on serving events, and
// closing it ends the run within a second.
TEST_F(download_screen_test, QuietServerLeavesTheWindowClosable) {
  testing::loopback_server server;
  server.serve("quiet.bin", std::string(100000, 'q'));
  for (const char* path : {"silent/quiet.bin", "stall/quiet.bin"}) {
    SCOPED_TRACE(path);
    if (!root->isVisible()) {
      open_window();
      settle();
    }
    lines_.clear();
    write_links({server.http_url(path), server.http_url("quiet.bin")});
    int served = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&served] { ++served; });
    ticks.start(50);
    QElapsedTimer since_close;
    QTimer::singleShot(1000, [&since_close] {
      since_close.start();
      root->close();
    });
    click(button2.get());
    const std::string output = joined(lines_);
    ASSERT_TRUE(since_close.isValid()) << output;
    EXPECT_LT(since_close.elapsed(), 1000) << output;
    // A 50 ms timer over a one-second wait: a loaded machine may merge ticks,
    // but a window left unserved would see none.
    EXPECT_GE(served, 4) << "the window stopped serving events while it waited";
    EXPECT_NE(output.find("Error downloading file: the transfer of '" + server.http_url(path) +
                          "' was abandoned"),
              std::string::npos)
        << output;
    EXPECT_FALSE(std::filesystem::exists(downloads_folder() / "quiet.bin"));
  }
}

TEST_F(download_screen_test, ShowsTheFiguresUnderTheBar) {
  testing::loopback_server server;
  server.serve("known.bin", std::string(1000000, 'k'));
  server.serve("unknown.bin", std::string(1000000, 'u'));
  write_links({server.http_url("slow/known.bin"), server.http_url("chunked/unknown.bin")});
  QStringList painted;
  struct figures_painting : QObject {
    explicit figures_painting(QStringList& texts) : texts_(texts) { qApp->installEventFilter(this); }
    ~figures_painting() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
      const auto* shown = qobject_cast<QLabel*>(object);
      if (event->type() == QEvent::Paint && shown && shown != label &&
          !shown->text().startsWith(QStringLiteral("Downloading")) &&
          (texts_.isEmpty() || texts_.back() != shown->text()))
        texts_ << shown->text();
      return false;
    }
    QStringList& texts_;
  } watch(painted);
  click(button2.get());
  const QRegularExpression known(
      QStringLiteral("^\\d+% \u00B7 \\d+(\\.\\d)? (bytes|kB|MB) of 1\\.0 MB$"));
  const QRegularExpression unknown(QStringLiteral("^\\d+(\\.\\d)? (bytes|kB|MB)$"));
  int known_shown = 0;
  int unknown_shown = 0;
  for (const QString& text : painted) {
    if (text.isEmpty()) continue;
    known_shown += known.match(text).hasMatch();
    unknown_shown += unknown.match(text).hasMatch();
    EXPECT_TRUE(known.match(text).hasMatch() || unknown.match(text).hasMatch()) << text.toStdString();
  }
  EXPECT_GT(known_shown, 0) << painted.join(" | ").toStdString();
  EXPECT_GT(unknown_shown, 0) << painted.join(" | ").toStdString();
  EXPECT_TRUE(visible_status_texts().isEmpty());
}

}  // namespace
}  // namespace kalvora
