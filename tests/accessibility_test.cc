// The window as a screen reader meets it, through Qt's accessibility
// interface, used by keyboard alone.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "app/download_screen.h"
#include "tests/support/accessible_tree.h"
#include "tests/support/file_code_page.h"
#include "tests/support/loopback_server.h"
#include "tests/support/wine.h"
#include "tests/support/window_fixture.h"
#include "tests/support/zip_writer.h"

namespace kalvora {
namespace {

// Each entry a wildcard pattern, for texts that vary with the machine.
void expect_matching(const QStringList& patterns, const QStringList& texts, const char* what) {
  bool matching = patterns.size() == texts.size();
  for (qsizetype index = 0; matching && index < texts.size(); ++index)
    matching = QRegularExpression::fromWildcard(patterns[index]).match(texts[index]).hasMatch();
  EXPECT_TRUE(matching) << what << ":\n  expected " << patterns.join(" | ").toStdString()
                        << "\n  found    " << texts.join(" | ").toStdString();
}

// Calls `on_paint` whenever the progress bar is painted on screen.
struct bar_painting : QObject {
  explicit bar_painting(std::function<void()> on_paint) : on_paint_(std::move(on_paint)) {
    qApp->installEventFilter(this);
  }
  ~bar_painting() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint && qobject_cast<QProgressBar*>(object)) on_paint_();
    return false;
  }
  std::function<void()> on_paint_;
};

class accessibility_test : public testing::window_fixture {
 protected:

  // Keys go where the keyboard's would: to the widget with the focus.
  static void press(Qt::Key key) {
    QTest::keyClick(static_cast<QWidget*>(nullptr), key);
    settle();
  }
};

const QStringList main_screen = {"Window Kalvora", "  StaticText Kalvora",
                                 "  Button Add Link", "  Button Download Files"};
const QStringList add_link_screen = {"Window Kalvora", "  StaticText Kalvora",
                                     "  EditableText Link", "  Button Submit Link",
                                     "  Button Back"};

// Tab, Space and typing alone add a link and run the download. After each
// step the reader is where the user is: on the control Tab reached, or on
// the window once a screen change took the control away.
TEST_F(accessibility_test, KeyboardAloneWalksEveryScreenAndTheFocusFollows) {
  testing::loopback_server server;
  server.serve("one.bin", std::string(1 << 20, 'x'));
  const std::string link = server.http_url("held/one.bin");
  QStringList tree_during_run;
  QString focus_during_run;

  struct key_step {
    const char* name;
    std::function<void()> keys;
    QString focus;
    QStringList tree;
  };
  const key_step steps[] = {
      {"start-up", [] {}, "Window Kalvora", main_screen},
      {"Tab", [] { press(Qt::Key_Tab); }, "Button Add Link", main_screen},
      {"Space on Add Link", [] { press(Qt::Key_Space); }, "Window Kalvora", add_link_screen},
      {"Tab", [] { press(Qt::Key_Tab); }, "EditableText Link", add_link_screen},
      {"typing the link",
       [&link] {
         QTest::keyClicks(static_cast<QWidget*>(nullptr), QString::fromStdString(link));
         settle();
       },
       "EditableText Link", add_link_screen},
      {"Tab, Space on Submit Link",
       [] {
         press(Qt::Key_Tab);
         press(Qt::Key_Space);
       },
       "Button Submit Link", add_link_screen},
      {"Tab, Space on Back",
       [] {
         press(Qt::Key_Tab);
         press(Qt::Key_Space);
       },
       "Window Kalvora", main_screen},
      {"Tab, Tab, Space on Download Files",
       [&] {
         press(Qt::Key_Tab);
         press(Qt::Key_Tab);
         bool seen = false;
         bar_painting watch([&] {
           if (seen) return;
           seen = true;
           tree_during_run = testing::accessible_tree(root);
           focus_during_run = testing::described(QApplication::focusWidget());
           server.release("one.bin");
         });
         press(Qt::Key_Space);
       },
       "Window Kalvora", main_screen},
  };
  for (const key_step& step : steps) {
    SCOPED_TRACE(step.name);
    step.keys();
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(testing::described(focused).toStdString(), step.focus.toStdString());
    EXPECT_TRUE(focused && QAccessible::queryAccessibleInterface(focused)->state().focused);
    expect_matching(step.tree, testing::accessible_tree(root), "the window's tree");
  }
  EXPECT_EQ(focus_during_run.toStdString(), "Window Kalvora");
  expect_matching({"Window Kalvora", "  StaticText Kalvora",
                   "  StaticText Downloading 1 of 1: one.bin", "  ProgressBar Download progress",
                   "  StaticText *"},
                  tree_during_run, "the tree during the run");
  EXPECT_EQ(std::filesystem::file_size(downloads_folder() / "one.bin"), 1u << 20);
}

// A run of three links, the second of them missing, told to the reader as the
// window's description: the status at most once a second by the window's
// clock, and the summary always. The description is read at every reading
// of the clock, which the run makes whenever it could pass a text on, and
// at the end. The console
// hears of the run as before, one line for the list and one for each link.
TEST_F(accessibility_test, ARunIsToldAtMostOnceASecondAndEndsWithItsSummary) {
  testing::loopback_server server;
  server.serve("one.bin", "one");
  server.serve("three.bin", "three");
  write_links({server.http_url("one.bin"), server.http_url("missing.bin"),
               server.http_url("three.bin")});
  const QString summary = QStringLiteral("Download finished: 3 files, 1 failed; see the console");
  struct clock_case {
    const char* name;
    // How far the clock moves at each reading.
    std::chrono::milliseconds step;
    QStringList heard;
  };
  const clock_case cases[] = {
      {"the clock standing still", std::chrono::milliseconds(0),
       {"", "Downloading 1 of 3: one.bin", summary}},
      {"a second between readings", std::chrono::seconds(1),
       {"", "Downloading 1 of 3: one.bin", "Downloading 2 of 3: missing.bin",
        "Downloading 3 of 3: three.bin", summary}},
  };
  for (const clock_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::chrono::steady_clock::time_point now{};
    QStringList heard;
    clock_ = [&now, &c, &heard] {
      testing::note_change(
          heard, QAccessible::queryAccessibleInterface(root)->text(QAccessible::Description));
      return now += c.step;
    };
    open_window();
    settle();
    lines_.clear();
    click(button2.get());
    testing::note_change(
        heard, QAccessible::queryAccessibleInterface(root)->text(QAccessible::Description));
    EXPECT_EQ(heard.join(" | ").toStdString(), c.heard.join(" | ").toStdString());
    EXPECT_EQ(root->accessibleDescription(), summary);
    EXPECT_EQ(lines_.size(), testing::running_under_wine() ? 7u : 5u);
  }
}

// The description names each link's file as the console's lines do: a link
// without a path after its host, never its sign-in, a format character
// escaped, and a name of megabytes cut, so the reader is never handed the
// password, text that reads backwards or a name that takes long to speak.
TEST_F(accessibility_test, TheDescriptionNamesFilesAsTheLinesDo) {
  testing::loopback_server server;
  server.serve("setup.bin", "bytes");
  const std::string origin = server.http_url("");
  const std::string host = origin.substr(7, origin.size() - 8);
  const std::string long_name = std::string(100'000, 'n') + ".bin";
  // In the code page of text files, which under Wine (1252) holds no
  // right-to-left override, but a soft hyphen.
  const testing::format_character stored = testing::storable_format_character();
  std::ofstream(link_file(), std::ios::binary)
      << testing::file_text("[links]\n1 = http://user:s3cret@" + host + "\n2 = " +
                            server.http_url("inv" + stored.utf8 + "fdp.exe") + "\n3 = " +
                            server.http_url(long_name) + "\n4 = " + server.http_url("setup.bin") +
                            "\n");
  std::chrono::steady_clock::time_point now{};
  QStringList heard;
  clock_ = [&now, &heard] {
    testing::note_change(
        heard, QAccessible::queryAccessibleInterface(root)->text(QAccessible::Description));
    return now += std::chrono::seconds(1);
  };
  open_window();
  settle();
  click(button2.get());

  QStringList named;
  for (const QString& text : heard)
    if (text.startsWith(QStringLiteral("Downloading"))) named << text;
  const QStringList expected = {
      QString::fromStdString("Downloading 1 of 4: " + host),
      QString::fromStdString("Downloading 2 of 4: inv" + stored.escaped + "fdp.exe"),
      // Cut in its middle, its end in sight.
      QString::fromStdString("Downloading 3 of 4: " + long_name.substr(0, 1899)) + QChar(0x2026) +
          QString::fromStdString(long_name.substr(long_name.size() - 100)),
      QStringLiteral("Downloading 4 of 4: setup.bin")};
  EXPECT_EQ(named, expected);
  EXPECT_FALSE(heard.join(QString()).contains(QStringLiteral("s3cret")));
}

// After its links, a run opens the installers and unpacks the archives in
// its folder, which takes longer than any link: with a second between
// readings of the clock, the reader is told of each of those steps as the
// screen shows it, and then of the summary. The description is read at
// every reading of the clock and as the installer is opened, where the
// run reads the clock no more before its summary.
TEST_F(accessibility_test, OpeningAnInstallerAndUnpackingAnArchiveReachTheReader) {
  testing::loopback_server server;
  server.serve("setup.exe", "MZ" + std::string(3000, 'p'));
  server.serve("tools.zip", testing::zip_archive({{.name = "tool/readme.txt", .data = "read me"}}));
  write_links({server.http_url("setup.exe"), server.http_url("tools.zip")});
  QStringList heard;
  const auto listen = [&heard] {
    testing::note_change(
        heard, QAccessible::queryAccessibleInterface(root)->text(QAccessible::Description));
  };
  std::vector<std::filesystem::path> opened;
  system_.open_file = [&](const std::filesystem::path& file) -> std::optional<std::string> {
    listen();
    opened.push_back(file.filename());
    return std::nullopt;
  };
  std::chrono::steady_clock::time_point now{};
  clock_ = [&now, &listen] {
    listen();
    return now += std::chrono::seconds(1);
  };
  click(button2.get());
  listen();
  const QStringList links = {"", "Downloading 1 of 2: setup.exe", "Downloading 2 of 2: tools.zip"};
  const QString summary = QStringLiteral("Download finished: 2 files; see the console");
  // The folder's own order, which the file system chooses.
  const QStringList either[] = {
      links + QStringList{"Opening setup.exe", "Unpacking tools.zip", summary},
      links + QStringList{"Unpacking tools.zip", "Opening setup.exe", summary},
  };
  EXPECT_TRUE(heard == either[0] || heard == either[1]) << heard.join(" | ").toStdString();
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{"setup.exe"});
  EXPECT_TRUE(std::filesystem::exists(downloads_folder() / "tool" / "readme.txt"));
}

// The main screen's buttons are destroyed while a run works, and pressed
// then as a reader, voice control or Windows' automation presses them:
// through the accessibility interface. Neither offers the action any more,
// and pressing takes no effect: the button gives no click, and there is one
// run.
TEST_F(accessibility_test, ADestroyedButtonTakesNoPressFromTheReader) {
  std::filesystem::create_directory(downloads_folder());
  std::ofstream(downloads_folder() / "setup.exe") << "installer";
  for (const char* name : {"Add Link", "Download Files"}) {
    SCOPED_TRACE(name);
    open_window();
    settle();
    lines_.clear();
    QPointer<QPushButton> pressed = QString::fromUtf8(name) == button1->text() ? button1.get()
                                                                              : button2.get();
    int clicks = 0;
    QStringList actions_offered;
    QAccessible::State state;
    int opened = 0;
    system_.open_file = [&](const std::filesystem::path&) -> std::optional<std::string> {
      if (++opened > 1) return std::nullopt;
      QObject::connect(pressed, &QPushButton::clicked, [&clicks] { ++clicks; });
      QAccessibleInterface* button = QAccessible::queryAccessibleInterface(pressed);
      state = button->state();
      actions_offered = button->actionInterface()->actionNames();
      button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      // A press is a click that Qt plays out after a moment; it has come
      // once the button is up again.
      while (pressed && pressed->isDown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      return std::nullopt;
    };
    click(button2.get());
    EXPECT_TRUE(state.disabled);
    EXPECT_TRUE(state.invisible);
    EXPECT_FALSE(actions_offered.contains(QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(lines_, (std::vector<std::string>{"Section 'links' not found.",
                                                "Download finished: no links; 1 installer started"}));
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(button1.exists());
  }
}

}  // namespace
}  // namespace kalvora
