/*
 * Drives waiting code in steps, on a clock that moves only inside wait_until(), or in real time,
 * with a background thread that calls wake() at a fixed interval.
 */
#include "tests/support/test_waits.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kalvora::testing {

stepped_wait::clock::time_point stepped_wait::now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

void stepped_wait::watch(platform::socket_number, unsigned) {
  throw std::logic_error("a stepped wait watches no sockets");
}

std::vector<platform::ready_socket> stepped_wait::wait_until(clock::time_point until) {
  std::unique_lock lock(mutex_);
  // A wake() that came before the wait still ends it, but several of them end just this one.
  if (std::exchange(woken_, false)) return {};
  if (window_every_) {
    // With events every 10 ms and `until` 25 ms ahead, successive calls stop at 10, 20 and 25, and
    // the first two count as events.
    if (now_ + *window_every_ < until) {
      now_ += *window_every_;
      ++window_events_;
    } else {
      now_ = std::max(now_, until);
    }
    return {};
  }
  if (!woken_up_.wait_for(lock, std::chrono::minutes(1), [this] { return woken_; }))
    throw std::runtime_error("nothing woke the wait within a minute");
  woken_ = false;
  return {};
}

void stepped_wait::wake() {
  const std::lock_guard lock(mutex_);
  woken_ = true;
  woken_up_.notify_all();
}

int stepped_wait::window_events() const {
  const std::lock_guard lock(mutex_);
  return window_events_;
}

woken_wait::woken_wait(std::chrono::milliseconds every)
    : wait_(platform::plain_thread_wait()), waker_([this, every] {
        std::unique_lock lock(mutex_);
        while (!stopping_.wait_for(lock, every, [this] { return stopped_; })) wait_->wake();
      }) {}

woken_wait::~woken_wait() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  // The thread uses the mutex and `wait_`, so it must end before they are destroyed.
  waker_.join();
}

}  // namespace kalvora::testing
