// Waiting on the system while the caller's window stays served.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace kalvora::platform {

// Asked at least every wait_slice while the caller waits on the system, so
// that a window on the caller's thread is painted and can be closed
// meanwhile; returns false to end the wait.
using keep_waiting = std::function<bool()>;

// Windows marks a window that serves no events for 5 seconds "Not
// Responding"; a tenth of a second keeps it painted and quick to close.
inline constexpr std::chrono::milliseconds wait_slice{100};

// Runs `work`, which must throw nothing, on a thread of its own that nobody
// waits for. Throws std::system_error when no thread can be started.
void start_unwatched(std::function<void()> work);

// Runs `question` on a thread of its own and returns its answer, or nothing
// once `longest` has passed or `go_on` has answered false, asking
// `go_on` every wait_slice meanwhile. A question left unanswered
// goes on to its end unwatched, so it must hold by value, or by shared
// ownership, everything it uses. Throws std::system_error when no thread
// can be started.
template <typename answer>
std::optional<answer> ask_in_background(std::function<answer()> question,
                                        const keep_waiting& go_on,
                                        std::chrono::milliseconds longest) {
  auto promise = std::make_shared<std::promise<answer>>();
  std::future<answer> reply = promise->get_future();
  start_unwatched([promise, question = std::move(question)] {
    try {
      promise->set_value(question());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  const auto until = std::chrono::steady_clock::now() + longest;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until || (go_on && !go_on())) return std::nullopt;
    const auto slice = std::min<std::chrono::steady_clock::duration>(wait_slice, until - now);
    if (reply.wait_for(slice) == std::future_status::ready) return reply.get();
  }
}

}  // namespace kalvora::platform
