#include "app/download_screen.h"

#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/status_label.h"
#include "platform/placing/held_file_pauses.h"
#include "platform/system/real_system.h"
#include "tests/support/held_file.h"
#include "tests/support/loopback_server.h"
#include "tests/support/window_fixture.h"
#include "tests/support/wine.h"
#include "tests/support/zip_writer.h"

namespace kalvora {
namespace {

using testing::joined;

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

  // Calls `on_paint` with the widget whenever the progress bar or a status
  // label is painted, i.e. whenever the user could see the run's progress.
  struct progress_painting : QObject {
    explicit progress_painting(std::function<void(QWidget*)> on_paint)
        : on_paint_(std::move(on_paint)) {
      qApp->installEventFilter(this);
    }
    ~progress_painting() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
      if (event->type() != QEvent::Paint || object == label) return false;
      if (!qobject_cast<QProgressBar*>(object) && !qobject_cast<QLabel*>(object)) return false;
      on_paint_(static_cast<QWidget*>(object));
      return false;
    }
    std::function<void(QWidget*)> on_paint_;
  };

  // The status line that the run shows, empty when it shows none.
  static QString status_text() {
    const QStringList texts = visible_status_texts();
    return texts.isEmpty() ? QString() : texts.front();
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
  EXPECT_EQ(lines_, (std::vector<std::string>{"Section 'links' not found.",
                                              "Download finished: no links; 1 installer started"}));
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

// Each body is held half-way until its status has been painted, so the run
// can't end before the user could see it, however fast the machine. The bar
// alone is not enough: two links that both end full leave it unchanged, so
// only the status is painted anew.
TEST_F(download_screen_test, ShowsWhichLinkIsFetchedWithAProgressBar) {
  testing::loopback_server server;
  server.serve("large.bin", std::string(4 << 20, 'x'));
  server.serve("small.bin", "small");
  write_links({server.http_url("held/large.bin"), server.http_url("held/small.bin")});
  QStringList painted;
  {
    progress_painting watch([&](QWidget*) {
      const QString status = status_text();
      if (status.isEmpty() || (!painted.isEmpty() && painted.back() == status)) return;
      painted << status;
      if (status == "Downloading 1 of 2: large.bin") server.release("large.bin");
      if (status == "Downloading 2 of 2: small.bin") server.release("small.bin");
    });
    click(button2.get());
  }
  EXPECT_EQ(painted, (QStringList{"Downloading 1 of 2: large.bin", "Downloading 2 of 2: small.bin"}));
  // The list, each file's success line (under Wine with its unmarked line)
  // and the summary.
  EXPECT_EQ(lines_.size(), testing::running_under_wine() ? 6u : 4u) << joined(lines_);
  EXPECT_TRUE(button1.exists());
  EXPECT_TRUE(visible_status_texts().isEmpty());
}

// The body is held half-way, and the window is closed at the first paint
// after half of it came, so the transfer is under way whatever the machine's
// pace.
TEST_F(download_screen_test, ClosingTheWindowAbandonsTheTransferUnderWay) {
  testing::loopback_server server;
  server.serve("large.bin", std::string(8 << 20, 'x'));
  server.serve("next.exe", "MZ installer");
  write_links({server.http_url("held/large.bin"), server.http_url("next.exe")});
  std::filesystem::create_directory(downloads_folder());
  std::ofstream(downloads_folder() / "earlier.exe") << "installer";
  int opened = 0;
  system_.open_file = [&](const std::filesystem::path&) -> std::optional<std::string> {
    ++opened;
    return std::nullopt;
  };
  {
    bool closing = false;
    progress_painting watch([&](QWidget*) {
      const auto* bar = root->findChild<QProgressBar*>();
      if (closing || !bar || !bar->isVisible() || bar->value() <= bar->minimum()) return;
      closing = true;
      QMetaObject::invokeMethod(root, &QWidget::close, Qt::QueuedConnection);
    });
    click(button2.get());
  }
  server.release("large.bin");
  ASSERT_EQ(lines_.size(), 3u) << joined(lines_);
  EXPECT_EQ(lines_[1].rfind("Error downloading file: the transfer of '" +
                                server.http_url("held/large.bin") + "' was abandoned",
                            0),
            0u)
      << lines_[1];
  EXPECT_EQ(lines_[2],
            "Download stopped: 2 links, 0 saved, 1 failed, 1 not fetched; nothing started or "
            "unpacked");
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(std::filesystem::exists(downloads_folder() / "next.exe"));
  EXPECT_FALSE(root->isVisible());
}

// While a server keeps the run waiting, the window goes on serving events, and
// closing it then ends the run: the window is closed from a timer's event once
// the server holds the request, so a window left unserved would never close
// and the run would end only at the stall limit, with another line.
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
    const std::size_t requests_before = server.requests().size();
    bool closed = false;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      if (closed || server.requests().size() == requests_before) return;
      closed = true;
      root->close();
    });
    ticks.start(10);
    click(button2.get());
    ticks.stop();
    const std::string output = joined(lines_);
    EXPECT_TRUE(closed) << "the window served no events while the server kept it waiting\n"
                        << output;
    EXPECT_NE(output.find("Error downloading file: the transfer of '" + server.http_url(path) +
                          "' was abandoned"),
              std::string::npos)
        << output;
    EXPECT_FALSE(std::filesystem::exists(downloads_folder() / "quiet.bin"));
  }
}

// A screen reader asks dozens of questions for one announcement, each once
// the last is answered. While a server says nothing, the window answers them
// as they come, and a close from the window system then ends the run at
// once. The questions are events posted to the window from another thread,
// as the accessibility bus posts them. Were they served only between slices
// of the wait, a hundred of them would outlast the stall limit that the
// silent server is given, and the run would end with that line instead.
TEST_F(download_screen_test, WhileAServerIsSilentTheWindowAnswersEachQuestionAsItComes) {
  testing::loopback_server server;
  server.serve("quiet.bin", "quiet");
  fetching_.stall_limit = std::chrono::seconds(5);
  open_window();
  settle();
  write_links({server.http_url("silent/quiet.bin")});
  constexpr int asked = 100;
  const auto question = static_cast<QEvent::Type>(QEvent::registerEventType());
  struct answers : QObject {
    explicit answers(QEvent::Type question) : question_(question) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != question_) return false;
      const std::lock_guard lock(mutex);
      ++count;
      answered.notify_all();
      return true;
    }
    QEvent::Type question_;
    std::mutex mutex;
    std::condition_variable answered;
    int count = 0;
    bool run_over = false;
  } reader_heard(question);
  root->installEventFilter(&reader_heard);
  // Asks one question at a time, the next once the last is answered, then
  // closes the window.
  const auto ask_all = [&] {
    for (int number = 0; number < asked; ++number) {
      QCoreApplication::postEvent(root, new QEvent(question));
      std::unique_lock lock(reader_heard.mutex);
      reader_heard.answered.wait(lock, [&] {
        return reader_heard.count > number || reader_heard.run_over;
      });
      if (reader_heard.run_over) return;
    }
    QMetaObject::invokeMethod(root, &QWidget::close, Qt::QueuedConnection);
  };
  std::thread reader;
  const std::size_t requests_before = server.requests().size();
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    if (reader.joinable() || server.requests().size() == requests_before) return;
    reader = std::thread(ask_all);
  });
  ticks.start(10);
  click(button2.get());
  ticks.stop();
  {
    const std::lock_guard lock(reader_heard.mutex);
    reader_heard.run_over = true;
  }
  reader_heard.answered.notify_all();
  if (reader.joinable()) reader.join();
  root->removeEventFilter(&reader_heard);
  const std::string output = joined(lines_);
  EXPECT_EQ(reader_heard.count, asked) << "questions answered before the run ended\n" << output;
  EXPECT_NE(output.find("Error downloading file: the transfer of '" +
                        server.http_url("silent/quiet.bin") + "' was abandoned"),
            std::string::npos)
      << output;
  EXPECT_FALSE(root->isVisible());
}

#ifdef _WIN32
// Three members of an archive would replace earlier files that a second
// process holds, as a running program holds its own files. Each alone would
// be tried again for about 2 seconds; the run's pauses serve the window, so
// that closing it during the first pause ends the run there, and they share
// one bound, so that a run whose files stay held ends in moments. The
// attempts are the system's own, counted on their way.
TEST_F(download_screen_test, PausesForHeldFilesServeTheWindowAndShareOneBound) {
  struct pause_case {
    const char* name;
    bool closed_in_first_pause;
    std::chrono::milliseconds run_bound;
    // The members said to be in use, and those tried again after a pause.
    std::vector<std::string> reported;
    std::vector<std::string> tried_again;
  };
  const pause_case cases[] = {
      {"window closed in the first pause", true, default_held_file_wait, {"a.txt"}, {}},
      {"the run's bound spent", false, std::chrono::seconds(1), {"a.txt", "b.txt", "c.txt"},
       {"a.txt"}},
  };
  const std::vector<std::string> members = {"a.txt", "b.txt", "c.txt"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    held_file_wait_ = c.run_bound;
    open_window();
    settle();
    lines_.clear();
    write_links({});
    std::filesystem::create_directories(downloads_folder());
    std::vector<testing::zip_member> archived;
    std::vector<std::filesystem::path> earlier;
    for (const std::string& name : members) {
      archived.push_back({.name = name, .data = "later"});
      earlier.push_back(downloads_folder() / name);
      testing::write_bytes(earlier.back(), "earlier");
    }
    testing::write_bytes(downloads_folder() / "held.zip", testing::zip_archive(archived));
    std::map<std::string, int> attempts;
    const platform::system_calls real = platform::real_system();
    system_.files.replace = [&](const std::wstring& target, const std::wstring& source,
                                const std::wstring& backup) {
      const std::string name = platform::utf8_from_path(std::filesystem::path(target).filename());
      const unsigned long error = real.files.replace(target, source, backup);
      // Queued: only a wait that serves the window delivers it.
      if (error != 0 && attempts.empty() && c.closed_in_first_pause)
        QMetaObject::invokeMethod(root, &QWidget::close, Qt::QueuedConnection);
      ++attempts[name];
      return error;
    };
    {
      const testing::file_held_elsewhere holder(earlier, 60000);
      click(button2.get());
    }
    EXPECT_EQ(root->isVisible(), !c.closed_in_first_pause);
    const std::string output = joined(lines_);
    for (const std::string& name : members) {
      EXPECT_EQ(testing::read_bytes(downloads_folder() / name), "earlier") << name;
      const auto listed = [&name](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), name) != names.end();
      };
      EXPECT_EQ(output.find("Error extracting '" + name + "' from '") != std::string::npos,
                listed(c.reported))
          << output;
      EXPECT_EQ(attempts[name] > 1, listed(c.tried_again)) << name << " tried " << attempts[name];
      if (!listed(c.reported)) EXPECT_EQ(attempts[name], 0) << name << " tried after the close";
    }
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(downloads_folder()))
      left.insert(platform::utf8_from_path(entry.path().filename()));
    EXPECT_EQ(left, (std::set<std::string>{"a.txt", "b.txt", "c.txt", "held.zip"}));
  }
}
#endif

// The console's last line says how the run went, the reader hears the
// summary it always heard, and the main screen comes back as it was: for a
// run of every kind of outcome, and for a list without links.
TEST_F(download_screen_test, TheLastLineSaysHowTheRunWent) {
  testing::loopback_server server;
  server.serve("setup.exe", "MZ installer");
  server.serve("tools.zip", testing::zip_archive({{.name = "readme.txt", .data = "read me"},
                                                  {.name = "bad.txt", .data = "bad", .wrong_crc = true}}));
  const struct {
    const char* name;
    std::vector<std::string> links;
    std::string last_line;
    QString heard;
  } cases[] = {
      {"every kind of outcome",
       {server.http_url("setup.exe"), server.http_url("missing.exe"), server.http_url("tools.zip")},
       "Download finished: 3 links, 2 saved, 1 failed; 1 installer started, 1 installer not "
       "started, 1 archive unpacked, 1 of its files failed, 1 archive failed",
       "Download finished: 3 files, 1 failed; see the console"},
      {"an empty list", {}, "Download finished: no links; nothing started or unpacked",
       "Download finished: no links; see the console"},
  };
  system_.open_file = [](const std::filesystem::path& file) -> std::optional<std::string> {
    if (file.filename() == "refused.msi") return "no application is associated with it";
    return std::nullopt;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(downloads_folder());
    if (!c.links.empty()) {
      std::filesystem::create_directory(downloads_folder());
      std::ofstream(downloads_folder() / "refused.msi") << "not started";
      std::ofstream(downloads_folder() / "old.zip") << "not an archive";
    }
    write_links(c.links);
    lines_.clear();
    click(button2.get());
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_.back(), c.last_line) << joined(lines_);
    EXPECT_EQ(root->accessibleDescription(), c.heard);
    ASSERT_TRUE(button1.exists());
    EXPECT_EQ(button1->text(), "Add Link");
    EXPECT_EQ(button2->text(), "Download Files");
    EXPECT_TRUE(visible_status_texts().isEmpty());
  }
}

// A name too long for the window is shortened in its middle on the status
// line, which stays inside the window with its margins: the start and the
// end, the extension, stay in sight, and the reader hears the whole name.
// Also for a name of megabytes, the last part of a link that long, and when
// the window is made narrower during the run.
TEST_F(download_screen_test, ALongNameIsShortenedInItsMiddleToFitTheWindow) {
  const std::string long_name =
      "Contoso.Enterprise.Suite.2026.Full.Offline.Installer.For.All.Languages.And.Editions."
      "With.Every.Optional.Component.Setup.exe";
  const std::string huge_name = "Huge" + std::string(9 << 20, 'n') + ".Setup.exe";
  testing::loopback_server server;
  server.serve(long_name, "MZ" + std::string(4 << 20, 'x'));
  enum class stage { downloading, opening };
  const struct {
    const char* name;
    stage at;
    std::string file_name;
    // The window's width while the name is shown: made so when the run
    // opens the file, where it is given.
    std::optional<int> narrowed_to;
    QString prefix;
  } cases[] = {
      {"downloading a long name", stage::downloading, long_name, std::nullopt,
       QStringLiteral("Downloading 1 of 1: ")},
      {"downloading a name of 9 MB", stage::downloading, huge_name, std::nullopt,
       QStringLiteral("Downloading 1 of 1: ")},
      {"opening a long name, the window made narrower meanwhile", stage::opening, long_name, 420,
       QStringLiteral("Opening ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_window();
    settle();
    std::filesystem::remove_all(downloads_folder());
    std::filesystem::create_directory(downloads_folder());
    if (c.at == stage::opening) {
      write_links({});
      std::ofstream(downloads_folder() / c.file_name) << "MZ";
    } else if (c.file_name == long_name) {
      write_links({server.http_url("held/" + long_name)});
    } else {
      // Refused before anything is fetched, but shown first.
      write_links({server.refused_url(c.file_name)});
    }
    const QString name = QString::fromStdString(c.file_name);
    const QString start = name.left(4);
    const QString end = name.right(QStringLiteral(".Setup.exe").size());
    std::optional<QString> shown;
    QRect shown_at;
    int text_width = 0;
    int window_width = 0;
    QString heard;
    const auto look = [&] {
      for (QLabel* each : root->findChildren<QLabel*>()) {
        if (!each->isVisible() || !each->text().startsWith(c.prefix)) continue;
        shown = each->text();
        shown_at = each->geometry();
        text_width = each->fontMetrics().horizontalAdvance(each->text());
        window_width = root->width();
        heard = root->accessibleDescription();
      }
    };
    system_.open_file = [&](const std::filesystem::path&) -> std::optional<std::string> {
      if (c.narrowed_to) {
        root->resize(*c.narrowed_to, root->height());
        // The resize and the layout it asks for, as the event loop serves them.
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
        EXPECT_EQ(root->width(), *c.narrowed_to);
      }
      look();
      return std::nullopt;
    };
    {
      progress_painting watch([&](QWidget*) {
        if (shown) return;
        look();
        if (shown) server.release(long_name);
      });
      click(button2.get());
    }
    ASSERT_TRUE(shown) << "the status line was never shown\n" << joined(lines_);
    EXPECT_TRUE(shown->startsWith(c.prefix + start)) << shown->toStdString();
    EXPECT_TRUE(shown->endsWith(end)) << shown->toStdString();
    EXPECT_TRUE(shown->contains(QChar(0x2026))) << shown->toStdString();
    EXPECT_LE(text_width, shown_at.width()) << shown->toStdString();
    EXPECT_GE(shown_at.left(), status_label::margin) << shown->toStdString();
    EXPECT_LE(shown_at.right(), window_width - status_label::margin) << shown->toStdString();
    // The reader hears the whole name, up to the length that any line shows.
    if (name.size() < 2000) {
      EXPECT_EQ(heard, c.prefix + name);
    } else {
      EXPECT_TRUE(heard.startsWith(c.prefix + start)) << heard.left(80).toStdString();
      EXPECT_TRUE(heard.endsWith(end)) << heard.right(80).toStdString();
      EXPECT_LE(heard.size(), c.prefix.size() + 2000);
    }
  }
}

// An empty body announces a length of nothing: its bar and figures are
// drawn full, not divided by it.
TEST_F(download_screen_test, AnEmptyBodyIsShownWithoutDividingByItsLength) {
  testing::loopback_server server;
  server.serve("empty.txt", "");
  write_links({server.http_url("empty.txt")});
  QStringList figures;
  {
    progress_painting watch([&](QWidget* widget) {
      const auto* shown = qobject_cast<QLabel*>(widget);
      if (shown && !shown->text().isEmpty() && !shown->text().startsWith(QStringLiteral("Downloading")))
        figures << shown->text();
    });
    click(button2.get());
  }
  // The list, the file's success line (under Wine with its unmarked line),
  // the summary.
  ASSERT_EQ(lines_.size(), testing::running_under_wine() ? 4u : 3u) << joined(lines_);
  EXPECT_EQ(lines_[1].rfind("File 'empty.txt' downloaded successfully", 0), 0u) << lines_[1];
  // Before the response's head the length is unknown, and only the bytes
  // so far are shown.
  for (const QString& text : figures)
    EXPECT_TRUE(text == QStringLiteral("100% \u00B7 0 bytes of 0 bytes") ||
                text == QStringLiteral("0 bytes"))
        << text.toStdString();
  EXPECT_EQ(std::filesystem::file_size(downloads_folder() / "empty.txt"), 0u);
  EXPECT_TRUE(button1.exists());
}

// Each body is held half-way until its figures have been painted: a share
// and the whole where the server announced a length, the bytes alone where it
// didn't.
TEST_F(download_screen_test, ShowsTheFiguresUnderTheBar) {
  testing::loopback_server server;
  server.serve("known.bin", std::string(1000000, 'k'));
  server.serve("unknown.bin", std::string(1000000, 'u'));
  write_links({server.http_url("held/known.bin"), server.http_url("held_chunked/unknown.bin")});
  const QRegularExpression known(
      QStringLiteral("^\\d+% \u00B7 \\d+(\\.\\d)? (bytes|kB|MB) of 1\\.0 MB$"));
  const QRegularExpression unknown(QStringLiteral("^\\d+(\\.\\d)? (bytes|kB|MB)$"));
  QStringList painted;
  {
    progress_painting watch([&](QWidget* widget) {
      const auto* shown = qobject_cast<QLabel*>(widget);
      if (!shown || shown->text().isEmpty() ||
          shown->text().startsWith(QStringLiteral("Downloading")) ||
          (!painted.isEmpty() && painted.back() == shown->text()))
        return;
      painted << shown->text();
      if (known.match(shown->text()).hasMatch()) server.release("known.bin");
      if (unknown.match(shown->text()).hasMatch()) server.release("unknown.bin");
    });
    click(button2.get());
  }
  int known_shown = 0;
  int unknown_shown = 0;
  for (const QString& text : painted) {
    known_shown += known.match(text).hasMatch();
    unknown_shown += unknown.match(text).hasMatch();
    EXPECT_TRUE(known.match(text).hasMatch() || unknown.match(text).hasMatch()) << text.toStdString();
  }
  EXPECT_GT(known_shown, 0) << painted.join(" | ").toStdString();
  EXPECT_GT(unknown_shown, 0) << painted.join(" | ").toStdString();
  // The list, each file's success line (under Wine with its unmarked line)
  // and the summary.
  EXPECT_EQ(lines_.size(), testing::running_under_wine() ? 6u : 4u) << joined(lines_);
  EXPECT_TRUE(visible_status_texts().isEmpty());
}

}  // namespace
}  // namespace kalvora
