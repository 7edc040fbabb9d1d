#include "platform/placing/held_file_pauses.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace kalvora::platform {

held_file_pauses::held_file_pauses(thread_wait& wait, keep_waiting go_on,
                                   std::chrono::milliseconds run_limit)
    : wait_(wait), go_on_(std::move(go_on)), left_(run_limit) {}

bool held_file_pauses::pause(unsigned long milliseconds) {
  if (ended_ || left_.count() <= 0) {
    ended_ = true;
    return false;
  }
  const std::chrono::milliseconds asked(milliseconds);
  const std::chrono::milliseconds wanted = std::min(asked, left_);
  if (!wait_while(wait_, wait_.now() + wanted, go_on_)) {
    ended_ = true;
    return false;
  }
  left_ -= wanted;
  // The rest of the bound is paused, and the attempt after it is the last.
  if (wanted < asked) ended_ = true;
  return !ended_;
}

system_calls with_run_pauses(const system_calls& system, thread_wait& wait, keep_waiting go_on,
                             std::chrono::milliseconds run_limit) {
  system_calls run = system;
#ifdef _WIN32
  // Shared, so that every copy of the run's calls draws on one bound.
  const auto pauses = std::make_shared<held_file_pauses>(wait, std::move(go_on), run_limit);
  run.files.pause = [pauses](unsigned long milliseconds) { return pauses->pause(milliseconds); };
#else
  static_cast<void>(wait);
  static_cast<void>(go_on);
  static_cast<void>(run_limit);
#endif
  return run;
}

}  // namespace kalvora::platform
