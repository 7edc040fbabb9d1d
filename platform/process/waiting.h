// Waiting on the system while the caller's window stays served.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/process/thread_wait.h"

namespace kalvora::platform {

// Asked whenever the caller's wait on the system ends before its time (the
// window served events, another thread answered) and before it begins, so
// that a closed window ends the wait; returns false to end it.
using keep_waiting = std::function<bool()>;

// Runs `work`, which must throw nothing, on a thread of its own that nobody
// waits for. Throws std::system_error when no thread can be started.
void start_unwatched(std::function<void()> work);

// Waits in `wait` until `until`, asking `go_on` before and each time the
// wait ends; returns false, at once, once `go_on` has answered false.
bool wait_while(thread_wait& wait, thread_wait::clock::time_point until,
                const keep_waiting& go_on);

// A wait's wake(), for a thread that may outlive the wait: it reaches the
// wait only until forget() has been called.
class wake_slot {
 public:
  explicit wake_slot(thread_wait& wait) : wait_(&wait) {}
  void wake() {
    const std::lock_guard lock(mutex_);
    if (wait_) wait_->wake();
  }
  void forget() {
    const std::lock_guard lock(mutex_);
    wait_ = nullptr;
  }

 private:
  std::mutex mutex_;
  thread_wait* wait_;
};

// Runs `question` on a thread of its own and returns its answer, or nothing
// once `longest` has passed or `go_on` has answered false, waiting in
// `wait` meanwhile: the answer wakes it, and so do the window's events,
// after which `go_on` is asked. A question left unanswered goes on to its
// end unwatched, so it must hold by value, or by shared ownership,
// everything it uses. Throws std::system_error when no thread can be
// started.
template <typename answer>
std::optional<answer> ask_in_background(std::function<answer()> question,
                                        const keep_waiting& go_on,
                                        std::chrono::milliseconds longest, thread_wait& wait) {
  auto promise = std::make_shared<std::promise<answer>>();
  std::future<answer> reply = promise->get_future();
  const auto waking = std::make_shared<wake_slot>(wait);
  start_unwatched([promise, waking, question = std::move(question)] {
    try {
      promise->set_value(question());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
    waking->wake();
  });
  struct forgotten_at_return {
    wake_slot& slot;
    ~forgotten_at_return() { slot.forget(); }
  } const forgotten{*waking};
  const auto until = wait.now() + longest;
  for (;;) {
    if (reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return reply.get();
    if (wait.now() >= until || (go_on && !go_on())) return std::nullopt;
    wait.wait_until(until);
  }
}

}  // namespace kalvora::platform
