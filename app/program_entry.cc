// Program entry: the window and its event loop. Takes no arguments and reads
// no settings; everything else starts from a button.
#include <QApplication>

#include "app/window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::unique_ptr<QWidget> window = kalvora::create_window();
  window->show();
  return QApplication::exec();
}
