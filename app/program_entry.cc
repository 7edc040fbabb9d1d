// Program entry: the window and its event loop. Takes no arguments and reads
// no settings; everything else starts from a button.
#include <QApplication>

#include <exception>
#include <string>

#include "app/window.h"
#include "app/working_folder.h"
#include "platform/console.h"
#include "platform/freed_memory.h"

int main(int argc, char** argv) {
  kalvora::platform::keep_freed_memory();
  // Only the program's name reaches Qt: the program takes no arguments, not
  // even the toolkit's own.
  int qt_argc = argc > 0 ? 1 : 0;
  QApplication application(qt_argc, argv);
  std::unique_ptr<QWidget> window;
  try {
    window = kalvora::create_window({kalvora::inputs_in_working_folder(),
                                     kalvora::platform::print_console_line});
  } catch (const std::exception& error) {
    kalvora::platform::print_console_line(std::string("An unexpected error occurred: ") +
                                          error.what());
    return 1;
  }
  window->show();
  return QApplication::exec();
}
