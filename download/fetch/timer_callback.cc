/*
 * Turns libcurl's relative timeout into a deadline on the wait's own clock.
 */
#include "download/fetch/timer_callback.h"

#include <chrono>

#include "download/fetch/network_watch.h"

namespace kalvora {

int on_timer(CURLM*, long timeout_ms, void* user) noexcept {
  auto& watch = *static_cast<network_watch*>(user);
  try {
    // Zero is a real timeout, due at once; only a negative value clears the deadline.
    if (timeout_ms < 0)
      watch.timer.reset();
    else
      watch.timer = watch.wait->now() + std::chrono::milliseconds(timeout_ms);
    return 0;
  } catch (...) {
    watch.failure = std::current_exception();
    return -1;
  }
}

}  // namespace kalvora
