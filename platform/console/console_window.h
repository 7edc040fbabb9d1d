// The console window that Windows opens beside the program: a click in it
// must not stop the program, and closing it must end the program as closing
// the main window does.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kalvora::platform {

// The console calls that keep_console_from_pausing makes; each default is
// the real call. Wine's console has no QuickEdit, so tests put in others.
// Other systems' terminals pause no program for a selection, and need none.
struct console_mode_calls {
#ifdef _WIN32
  // How many processes share the console (GetConsoleProcessList); 0 when
  // it can't be told.
  std::function<unsigned long()> attached_processes;
  // GetConsoleMode and SetConsoleMode on the console's input; false on
  // failure, with GetLastError set.
  std::function<bool(unsigned long& mode)> read_input_mode;
  std::function<bool(unsigned long mode)> write_input_mode;

  console_mode_calls();
#endif
};

// Turns QuickEdit off in a console that this program alone uses: a
// selection made there, one click is enough, holds every write to the
// console, and with it the window's thread, until it ends. A console shared
// with the shell that started the program keeps the user's setting. Returns
// a one-line reason when the setting can't be changed. Elsewhere returns
// nothing.
std::optional<std::string> keep_console_from_pausing(const console_mode_calls& calls);

// While one lives, Ctrl+C, Ctrl+Break and closing the console window call
// `request_close`, which must ask the program to close as closing its main
// window does, and Windows then waits for finished() or the end of this
// object before it ends the process, so temporary files are removed and
// earlier files stay intact. Windows gives a closed console about 5
// seconds. Signing out and shutting down reach a program with a window as
// WM_QUERYENDSESSION and WM_ENDSESSION, not here: Windows sends its log-off
// and shutdown events to services alone. `request_close` runs on a thread of
// Windows' own: it must be safe there, only posting the request to the
// window's thread (QMetaObject::invokeMethod with Qt::QueuedConnection);
// an exception from it lets Windows end the process at once. One at a time
// per process. Elsewhere the terminal's signals keep their usual meaning.
class console_close_request {
 public:
  // Throws std::runtime_error when the handler can't be installed.
  explicit console_close_request(std::function<void()> request_close);
  ~console_close_request();
  console_close_request(const console_close_request&) = delete;
  console_close_request& operator=(const console_close_request&) = delete;

  // The program has cleaned up; a waiting console event may let Windows go
  // on. Safe from any thread.
  void finished();

  // Posts no further request: a console event that is posting one as this
  // is called is waited for first, so the window that `request_close`
  // posts to may go once this returns. The end of this object does the
  // same.
  void stop_requests();

  struct state;

 private:
  std::shared_ptr<state> state_;
};

}  // namespace kalvora::platform
