#include "platform/placing/held_file_pauses.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace kalvora::platform {

held_file_pauses::held_file_pauses(pause_call pause, keep_waiting go_on,
                                   std::chrono::milliseconds run_limit)
    : pause_(std::move(pause)), go_on_(std::move(go_on)), left_(run_limit) {}

bool held_file_pauses::pause(unsigned long milliseconds) {
  std::chrono::milliseconds wanted(milliseconds);
  while (!ended_) {
    if (left_.count() <= 0 || (go_on_ && !go_on_())) {
      ended_ = true;
      break;
    }
    if (wanted.count() <= 0) return true;
    const std::chrono::milliseconds slice = std::min({wanted, left_, wait_slice});
    left_ -= slice;
    wanted -= slice;
    if (!pause_(static_cast<unsigned long>(slice.count()))) ended_ = true;
  }
  return false;
}

system_calls with_run_pauses(const system_calls& system, keep_waiting go_on,
                             std::chrono::milliseconds run_limit) {
  system_calls run = system;
#ifdef _WIN32
  // Shared, so that every copy of the run's calls draws on one bound.
  const auto pauses =
      std::make_shared<held_file_pauses>(system.files.pause, std::move(go_on), run_limit);
  run.files.pause = [pauses](unsigned long milliseconds) { return pauses->pause(milliseconds); };
#else
  static_cast<void>(go_on);
  static_cast<void>(run_limit);
#endif
  return run;
}

}  // namespace kalvora::platform
