// Waits for the tests of code that waits: one whose clock runs only in its
// waits, and a plain one that a thread wakes as a window's events would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/process/thread_wait.h"

namespace kalvora::testing {

// A wait whose clock stands still but in its waits, as a window's event loop
// that the test steps through: each wait ends at `until`, or at the
// window's next event, every `window_every` of the clock, if there are any.
// wake() ends a wait without moving the clock. Without window events a wait
// ends only at wake(), and throws std::runtime_error should none come
// within a minute. Watches no sockets.
class stepped_wait final : public platform::thread_wait {
 public:
  explicit stepped_wait(std::optional<std::chrono::milliseconds> window_every)
      : window_every_(window_every) {}

  clock::time_point now() const override;
  void watch(platform::socket_number, unsigned) override;
  std::vector<platform::ready_socket> wait_until(clock::time_point until) override;
  void wake() override;

  // The waits that ended early for the window's events.
  int window_events() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable woken_up_;
  std::optional<std::chrono::milliseconds> window_every_;
  clock::time_point now_{};
  bool woken_ = false;
  int window_events_ = 0;
};

// The system's plain wait, woken every `every` by a thread of its own, as a
// window's events would end it on the window's thread.
class woken_wait {
 public:
  explicit woken_wait(std::chrono::milliseconds every);
  ~woken_wait();
  woken_wait(const woken_wait&) = delete;
  woken_wait& operator=(const woken_wait&) = delete;

  platform::thread_wait& wait() { return *wait_; }

 private:
  std::unique_ptr<platform::thread_wait> wait_;
  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::thread waker_;
};

}  // namespace kalvora::testing
