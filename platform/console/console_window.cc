#include "platform/console/console_window.h"

#include <stdexcept>

#ifdef _WIN32
#include "platform/process/owned_handle.h"
#include "platform/text/system_message.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#endif

namespace kalvora::platform {

#ifdef _WIN32

namespace {

// The console's own input buffer: standard input may be redirected, and the
// QuickEdit setting lives with the buffer, not with a handle to it.
owned_handle console_input() {
  return owned_handle(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
}

}  // namespace

console_mode_calls::console_mode_calls()
    : attached_processes([]() -> unsigned long {
        // Two slots are enough to tell "only this one" from "shared".
        DWORD processes[2];
        return GetConsoleProcessList(processes, 2);
      }),
      read_input_mode([](unsigned long& mode) {
        const owned_handle input = console_input();
        if (!input) return false;
        DWORD read = 0;
        if (!GetConsoleMode(input.get(), &read)) return false;
        mode = read;
        return true;
      }),
      write_input_mode([](unsigned long mode) {
        const owned_handle input = console_input();
        return input && SetConsoleMode(input.get(), mode) != 0;
      }) {}

std::optional<std::string> keep_console_from_pausing(const console_mode_calls& calls) {
  // No console (started without one, or output redirected by a parent that
  // has none), or one shared with a command prompt whose user chose its
  // settings: nothing to change.
  if (calls.attached_processes() != 1) return std::nullopt;
  unsigned long mode = 0;
  if (!calls.read_input_mode(mode))
    return "the console's settings can't be read: " + system_message(GetLastError());
  // ENABLE_EXTENDED_FLAGS must be set for Windows to take the QuickEdit bit
  // at all.
  const unsigned long wanted = (mode | ENABLE_EXTENDED_FLAGS) & ~static_cast<unsigned long>(ENABLE_QUICK_EDIT_MODE);
  if (wanted == mode) return std::nullopt;
  if (!calls.write_input_mode(wanted))
    return "QuickEdit can't be turned off in the console: " + system_message(GetLastError());
  return std::nullopt;
}

struct console_close_request::state {
  std::function<void()> request_close;
  owned_handle finished;
  // Held while a request is posted; once `accepting` is false none is.
  std::mutex posting;
  bool accepting = true;
};

namespace {

// Windows calls the handler with no context of its own; the one request
// that lives is found here. Shared, so a handler already running keeps it
// while the request ends.
std::atomic<std::shared_ptr<console_close_request::state>> active_request;

BOOL WINAPI on_console_event(DWORD event) noexcept {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  const std::shared_ptr<console_close_request::state> request = active_request.load();
  if (!request) return FALSE;
  // No exception may return into Windows; without the request posted, the
  // default handler ends the process at once, as it always did. A program
  // past its window has nothing left to close and only waits to be
  // finished.
  try {
    const std::lock_guard<std::mutex> lock(request->posting);
    if (request->accepting) request->request_close();
  } catch (...) {
    return FALSE;
  }
  // For a closed console Windows ends the process as soon as this returns;
  // the program first removes its temporary files.
  if (WaitForSingleObject(request->finished.get(), INFINITE) == WAIT_FAILED) return FALSE;
  return TRUE;
}

}  // namespace

console_close_request::console_close_request(std::function<void()> request_close)
    : state_(std::make_shared<state>()) {
  state_->request_close = std::move(request_close);
  state_->finished = owned_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!state_->finished)
    throw std::runtime_error("the console's close can't be awaited: " +
                             system_message(GetLastError()));
  std::shared_ptr<state> expected;
  if (!active_request.compare_exchange_strong(expected, state_))
    throw std::runtime_error("the console's close is already handled");
  if (!SetConsoleCtrlHandler(on_console_event, TRUE)) {
    const DWORD error = GetLastError();
    active_request.store(nullptr);
    throw std::runtime_error("the console's close can't be handled: " + system_message(error));
  }
}

console_close_request::~console_close_request() {
  stop_requests();
  finished();
  // The handler stays registered only while a request lives; one that
  // fails to leave finds no request and lets Windows go on as by default.
  static_cast<void>(SetConsoleCtrlHandler(on_console_event, FALSE));
  active_request.store(nullptr);
}

void console_close_request::finished() {
  // A failed SetEvent leaves a waiting handler to Windows' own time limit.
  static_cast<void>(SetEvent(state_->finished.get()));
}

void console_close_request::stop_requests() {
  const std::lock_guard<std::mutex> lock(state_->posting);
  state_->accepting = false;
}

#else

std::optional<std::string> keep_console_from_pausing(const console_mode_calls&) {
  return std::nullopt;
}

struct console_close_request::state {};

console_close_request::console_close_request(std::function<void()>) {}
console_close_request::~console_close_request() = default;
void console_close_request::finished() {}
void console_close_request::stop_requests() {}

#endif

}  // namespace kalvora::platform
