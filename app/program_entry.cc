// Program entry: the window and its event loop. Takes no arguments and reads
// no settings; everything else starts from a button.
#include <QApplication>

#include "app/window.h"
#include "platform/freed_memory.h"

int main(int argc, char** argv) {
  kalvora::platform::keep_freed_memory();
  // Only the program's name reaches Qt: the program takes no arguments, not
  // even the toolkit's own.
  int qt_argc = argc > 0 ? 1 : 0;
  QApplication application(qt_argc, argv);
  std::unique_ptr<QWidget> window = kalvora::create_window();
  window->show();
  return QApplication::exec();
}
