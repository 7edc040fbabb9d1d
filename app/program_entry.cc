// Program entry: the window and its event loop. Takes no arguments and reads
// no settings; everything else starts from a button.
#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/console_lines.h"
#include "app/window.h"
#include "app/working_folder.h"
#include "download/run_messages.h"
#include "platform/console/console.h"
#include "platform/console/console_window.h"
#include "platform/desktop/shell_open.h"
#include "platform/process/freed_memory.h"
#include "platform/system/real_system.h"

namespace {

// Installers' prompts (UAC, SmartScreen) belong to the main window, so they
// come to the front instead of flashing in the taskbar. `window` names the
// window while it exists and must outlive the calls.
kalvora::platform::system_calls system_owned_by(QWidget* const& window) {
  kalvora::platform::system_calls system = kalvora::platform::real_system();
  system.open_file = [&window](const std::filesystem::path& file) {
    void* owner = window ? reinterpret_cast<void*>(window->winId()) : nullptr;
    return kalvora::platform::open_with_default_action(file, owner,
                                                     kalvora::platform::shell_calls());
  };
  return system;
}

}  // namespace

int main(int argc, char** argv) {
  kalvora::platform::keep_freed_memory();
  if (const auto problem =
          kalvora::platform::keep_console_from_pausing(kalvora::platform::console_mode_calls()))
    kalvora::platform::print_console_line(kalvora::console_may_pause_line(*problem));
  // Only the program's name reaches Qt: the program takes no arguments, not
  // even the toolkit's own.
  int qt_argc = argc > 0 ? 1 : 0;
  QApplication application(qt_argc, argv);
  // The window's screens hold the system calls, and the calls name the
  // window: the calls are made first and go last, and the window's name
  // is cleared before the window goes.
  QWidget* owner_window = nullptr;
  const kalvora::platform::system_calls system = system_owned_by(owner_window);
  std::unique_ptr<QWidget> window;
  try {
    window = kalvora::create_window({kalvora::inputs_in_working_folder(system),
                                     kalvora::platform::print_console_line,
                                     std::chrono::steady_clock::now});
  } catch (const std::exception& error) {
    kalvora::platform::print_console_line(kalvora::unexpected_error_line(error.what()));
    return 1;
  }
  owner_window = window.get();
  // Closing the console window and Ctrl+C close the main window, which
  // stops a run as the window's own close button does (signing out is no
  // console event for a program with a window: Windows asks the window and
  // then ends the process): the
  // transfer under way is broken off and its temporary file removed. The
  // request comes on a thread of the system's, so it is only posted here.
  QWidget* const main_window = window.get();
  std::optional<kalvora::platform::console_close_request> closing;
  try {
    closing.emplace([main_window] {
      QMetaObject::invokeMethod(main_window, [main_window] { main_window->close(); },
                                Qt::QueuedConnection);
    });
  } catch (const std::exception& error) {
    kalvora::platform::print_console_line(kalvora::console_close_unheld_line(error.what()));
  }
  window->show();
  const int status = QApplication::exec();
  // A console event that is posting its request to the window as the
  // event loop ends is waited for, and none comes after, before the window
  // goes; Windows ends the process once the window and what it held are
  // gone.
  if (closing) closing->stop_requests();
  owner_window = nullptr;
  window.reset();
  if (closing) closing->finished();
  return status;
}
