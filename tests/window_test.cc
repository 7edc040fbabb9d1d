/*
 * Drives the window with simulated clicks and keys, then checks the widgets' geometry, text and
 * focus, the contents of links.ini and the lines reported. The tests start from the main screen;
 * "Add Link" replaces its buttons with the field, "Submit" and "Back", and "Back" builds the main
 * screen again. Widgets therefore come and go during a test, and exists() has to be asked before a
 * handle is used after a change of screen. Tests that loop over cases bring the main screen, the
 * file and the collected lines back to a known state for each case.
 */
#include "app/window.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/add_link_screen.h"
#include "tests/support/line_endings.h"
#include "tests/support/nested_references.h"
#include "tests/support/window_fixture.h"

namespace kalvora {
namespace {

// Binary mode keeps the line endings as they are on disk, so the tests compare exact bytes. A file
// that can't be opened gives an empty string, the same as an empty file.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

class window_test : public testing::window_fixture {
 protected:
  // Geometry of the main screen as the user sees it.
  static void expect_main_screen() {
    // A failed ASSERT leaves only this function, which is enough to keep the lines below from
    // using a button that is gone; the calling test goes on.
    ASSERT_TRUE(button1.exists());
    ASSERT_TRUE(button2.exists());
    EXPECT_FALSE(add_link.exists());
    EXPECT_FALSE(submit_button.exists());
    EXPECT_FALSE(back_button1.exists());
    const QRect title = label->geometry();
    const QRect add = button1->geometry();
    const QRect download = button2->geometry();
    const int width = root->width();
    EXPECT_EQ(title.top(), 20);
    // QRect::bottom() is the last row inside the rectangle, so the + 1 gives the first row below
    // it. A title at 20 that is 30 high has its bottom at 49, and the button starts at 70.
    EXPECT_EQ(add.top(), title.bottom() + 1 + 20);
    EXPECT_EQ(download.top(), add.bottom() + 1);
    EXPECT_EQ(add.size(), download.size());
    // Whole-number division: an odd pixel left over goes to the right. In a width of 600, a title
    // 215 wide starts at 192 and leaves 193 beside it.
    EXPECT_EQ(title.left(), (width - title.width()) / 2);
    EXPECT_EQ(add.left(), (width - add.width()) / 2);
    EXPECT_EQ(download.left(), (width - download.width()) / 2);
    EXPECT_EQ(button1->text(), "Add Link");
    EXPECT_EQ(button2->text(), "Download Files");
    EXPECT_TRUE(button1->isVisible());
    EXPECT_TRUE(button2->isVisible());
  }

};

TEST_F(window_test, StartsWithTitleSizeAndMainScreen) {
  EXPECT_EQ(root->windowTitle(), "Kalvora");
  EXPECT_EQ(root->size(), QSize(600, 400));
  EXPECT_EQ(label->text(), "Kalvora");
  expect_main_screen();
  // 30 characters by 2 lines of text, inside the frame the style draws.
  const QFontMetrics metrics = button1->fontMetrics();
  EXPECT_GE(button1->width(), 30 * metrics.averageCharWidth());
  EXPECT_GE(button1->height(), 2 * metrics.lineSpacing());
  // The window itself holds the focus at the start, neither of its buttons.
  EXPECT_EQ(QApplication::focusWidget(), root);
}

TEST_F(window_test, AddLinkShowsFieldSubmitAndBack) {
  click(button1.get());
  ASSERT_TRUE(add_link.exists());
  ASSERT_TRUE(submit_button.exists());
  ASSERT_TRUE(back_button1.exists());
  EXPECT_FALSE(button1.exists());
  EXPECT_FALSE(button2.exists());
  // The handle stays filled though its button is gone, so filled() can't stand in for exists().
  EXPECT_TRUE(button1.filled());

  const QRect title = label->geometry();
  const QRect field = add_link->geometry();
  const QRect submit = submit_button->geometry();
  EXPECT_EQ(field.top(), title.bottom() + 1 + 30);
  EXPECT_EQ(submit.top(), field.bottom() + 1 + 10);
  EXPECT_EQ(field.left(), (600 - field.width()) / 2);
  EXPECT_EQ(submit.left(), (600 - submit.width()) / 2);
  EXPECT_GE(field.width(), 30 * add_link->fontMetrics().averageCharWidth());
  // "Submit" keeps its natural size, unlike the main screen's buttons, which are widened to 30
  // characters.
  EXPECT_EQ(submit.size(), submit_button->sizeHint());
  EXPECT_EQ(add_link->text(), "");

  EXPECT_EQ(back_button1->pos(), QPoint(5, 5));
  EXPECT_EQ(back_button1->text(), "Back");
  // "Back" lies above the title label where the two overlap.
  EXPECT_EQ(root->childAt(QPoint(7, 7)), back_button1.get());
  // The screen sets no focus: the field has it only once the user asks.
  EXPECT_FALSE(add_link->hasFocus());
}

TEST_F(window_test, BackRestoresTheStartUpLayout) {
  // Copies taken before the click, which does away with these buttons; after "Back" the handles
  // lead to new ones.
  const QRect add_before = button1->geometry();
  const QRect download_before = button2->geometry();
  click(button1.get());
  click(back_button1.get());
  expect_main_screen();
  EXPECT_EQ(button1->geometry(), add_before);
  EXPECT_EQ(button2->geometry(), download_before);
  EXPECT_EQ(root->size(), QSize(600, 400));
}

TEST_F(window_test, ThreeSubmitsAppendThreeNumberedLinks) {
  click(button1.get());
  // The screen stays open after a submit, so "Add Link" is clicked only once. The empty third link
  // isn't dropped: it takes number 3 with an empty value.
  for (const char* link : {"https://example.com/a.exe", "https://example.com/b.zip", ""}) {
    QTest::mouseClick(add_link.get(), Qt::LeftButton);
    QTest::keyClicks(add_link.get(), link);
    click(submit_button.get());
    EXPECT_EQ(add_link->text(), "") << link;
  }
  EXPECT_EQ(file_text(link_file()),
            testing::with_line_endings(
                "[links]\n1 = https://example.com/a.exe\n2 = https://example.com/b.zip\n3 = \n\n"));
}

TEST_F(window_test, FieldKeepsFocusAfterSubmit) {
  click(button1.get());
  click(add_link.get());
  ASSERT_TRUE(add_link->hasFocus());
  QTest::keyClicks(add_link.get(), "https://example.com/setup.msi");
  click(submit_button.get());
  // The click on "Submit" must not take the focus from the field, so that the next link can be
  // typed straight away.
  EXPECT_TRUE(add_link->hasFocus());
  EXPECT_EQ(add_link->text(), "");
  QTest::keyClicks(add_link.get(), "next");
  EXPECT_EQ(add_link->text(), "next");
}

TEST_F(window_test, EnterInTheFieldSubmitsNothing) {
  click(button1.get());
  click(add_link.get());
  QTest::keyClicks(add_link.get(), "https://example.com/a.exe");
  // Return is the key of the main block, Enter that of the number pad; neither may submit.
  QTest::keyClick(add_link.get(), Qt::Key_Return);
  QTest::keyClick(add_link.get(), Qt::Key_Enter);
  settle();
  EXPECT_EQ(add_link->text(), "https://example.com/a.exe");
  // Asks for the file itself, as file_text() would give an empty string for a missing one as well.
  EXPECT_FALSE(std::filesystem::exists(link_file()));
}

TEST_F(window_test, PastedLineBreaksAreTakenWhole) {
  click(button1.get());
  click(add_link.get());
  QGuiApplication::clipboard()->setText("https://example.com/a\nsecond line");
  add_link->paste();
  EXPECT_EQ(add_link->text(), "https://example.com/a\nsecond line");
  click(submit_button.get());
  // The line break is stored as a new line that starts with a tab, which makes the second line a
  // continuation of key 1 rather than an entry of its own.
  EXPECT_EQ(file_text(link_file()),
            testing::with_line_endings("[links]\n1 = https://example.com/a\n\tsecond line\n\n"));
}

// A links.ini that can't be added to: the line says why, and the link is
// back in the field to be submitted once the file is mended. Beside each, the
// nearest file that takes the link.
TEST_F(window_test, FailedAppendPutsTheLinkBackAndSaysWhy) {
  const std::string sixty_four_kibibytes = testing::sixty_four_kibibytes_in_k3();
  const struct {
    const char* name;
    bool folder;
    std::string file;
    std::optional<std::string> line;  // nothing: added
  } cases[] = {
      {"a folder in its place", true, "",
       "Could not add the link: links.ini: is a folder, not a file; it is left as it was"},
      {"an empty file", false, "", std::nullopt},
      {"a link past 64 KiB of references", false, sixty_four_kibibytes + "1 = %(k3)s!\n",
       "Could not add the link: links.ini, line 6: key '1' in section 'links': its references "
       "make it longer than 64 KiB; the link is not added, and the file is left as it was"},
      {"a link of 64 KiB of references", false, sixty_four_kibibytes + "1 = %(k3)s\n",
       std::nullopt},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // The case before may have left a folder or a file here, and remove_all takes either. The
    // lines would otherwise add up from case to case.
    std::filesystem::remove_all(link_file());
    lines_.clear();
    if (test_case.folder) {
      std::filesystem::create_directory(link_file());
    } else {
      std::ofstream(link_file(), std::ios::binary) << test_case.file;
    }
    click(button1.get());
    QTest::keyClicks(add_link.get(), "https://example.com/a.exe");
    click(submit_button.get());
    if (test_case.line) {
      EXPECT_EQ(add_link->text(), "https://example.com/a.exe");
      EXPECT_EQ(lines_, std::vector<std::string>{*test_case.line});
      // A folder has no text to compare; a file that was refused has to be unchanged to the byte.
      if (!test_case.folder) {
        EXPECT_EQ(file_text(link_file()), test_case.file);
      }
    } else {
      EXPECT_EQ(add_link->text(), "");
      EXPECT_EQ(lines_, std::vector<std::string>{});
      EXPECT_NE(file_text(link_file()).find("https://example.com/a.exe"), std::string::npos);
    }
    // The next case begins with a click on "Add Link", which only the main screen has.
    click(back_button1.get());
  }
}

// A failure that escapes an action ends it with one line, and the window
// stays open: the run words a failure of its own, the button anything that
// is no standard exception. Opening an installer fails here, as a shell
// extension that throws would make it fail.
TEST_F(window_test, AFailureEscapingAnActionIsOneLineAndTheWindowStaysOpen) {
  std::filesystem::create_directories(downloads_folder());
  std::ofstream(downloads_folder() / "setup.exe", std::ios::binary) << "MZ";
  // With no links to fetch, the run goes on to the setup.exe already in the folder, and opening
  // that is what fails.
  std::ofstream(link_file(), std::ios::binary) << "[links]\n";
  struct failure_case {
    const char* name;
    std::function<void()> fail;
    std::vector<std::string> lines;
    bool main_screen_back;
  };
  // The run catches the standard exception, sums up and brings the main screen back. The thrown 42
  // passes through it to the button, so there is no summary and the main screen stays away.
  const failure_case cases[] = {
      {"a standard exception", [] { throw std::runtime_error("the shell is gone"); },
       {"[]", "An unexpected error occurred: the shell is gone",
        "Download broke off: no links; nothing started or unpacked"},
       true},
      {"no standard exception", [] { throw 42; },
       {"[]", "Error in 'Download Files': unknown failure"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the main screen anew, so a case doesn't depend on what the one before left on show.
    main();
    settle();
    lines_.clear();
    system_.open_file = [&c](const std::filesystem::path&) -> std::optional<std::string> {
      c.fail();
      // Not reached, as both failures throw; the lambda still needs a value to return.
      return std::nullopt;
    };
    click(button2.get());
    EXPECT_EQ(lines_, c.lines);
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(button1.exists(), c.main_screen_back);
  }
}

TEST_F(window_test, ClearScreenTwiceIsHarmless) {
  // The second call finds no widgets left to remove. The title label outlives both calls, and
  // main() can still build its screen afterwards.
  clear_screen();
  clear_screen();
  settle();
  EXPECT_FALSE(button1.exists());
  EXPECT_FALSE(button2.exists());
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->geometry().top(), 20);
  main();
  settle();
  expect_main_screen();
}

TEST_F(window_test, EnlargedWindowKeepsWidgetsAtTheTopCentred) {
  const int add_top = button1->geometry().top();
  root->resize(900, 700);
  settle();
  EXPECT_EQ(label->geometry().top(), 20);
  EXPECT_EQ(button1->geometry().top(), add_top);
  // Only the left edge follows the width: a button 300 wide moves from 150 to 300 as the window
  // grows from 600 to 900.
  EXPECT_EQ(button1->geometry().left(), (900 - button1->width()) / 2);
}

}  // namespace
}  // namespace kalvora
