// A fixture that opens the program's window in a fresh working folder.
#pragma once

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "app/window.h"
#include "tests/support/temporary_folder.h"

namespace kalvora::testing {

class window_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = create_window();
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    settle();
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
  std::unique_ptr<QWidget> window_;
};

}  // namespace kalvora::testing
