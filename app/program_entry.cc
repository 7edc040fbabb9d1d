#include <QApplication>

#include "app/window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  kalvora::main();
  return 0;
}
