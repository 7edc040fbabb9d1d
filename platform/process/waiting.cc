#include "platform/process/waiting.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <thread>
#endif

namespace kalvora::platform {

bool wait_while(thread_wait& wait, thread_wait::clock::time_point until,
                const keep_waiting& go_on) {
  if (go_on && !go_on()) return false;
  while (wait.now() < until) {
    wait.wait_until(until);
    if (go_on && !go_on()) return false;
  }
  return true;
}

#ifdef _WIN32

namespace {

DWORD WINAPI run_work(void* work) {
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(work));
  (*owned)();
  return 0;
}

}  // namespace

// A thread of the system's own: MinGW-w64's std::thread, detached at once,
// now and then never starts (seen about once in 3000 under Wine), and the
// wait for its answer would always run out.
void start_unwatched(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  HANDLE thread = CreateThread(nullptr, 0, run_work, owned.get(), 0, nullptr);
  if (!thread)
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "no thread for a question to the system");
  owned.release();
  CloseHandle(thread);
}

#else

void start_unwatched(std::function<void()> work) { std::thread(std::move(work)).detach(); }

#endif

}  // namespace kalvora::platform
