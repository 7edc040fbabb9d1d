// Test entry for tests of the window as Windows itself runs it: Qt's
// `windows` platform plugin, real window handles and Windows' own modal
// loops, on whatever display the system has (a virtual one under Wine).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "windows");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
