// The pauses of one run for files that other programs hold: one bound for
// the whole run, and the run's window served while they last.
#pragma once

#include <chrono>

#include "platform/process/thread_wait.h"
#include "platform/process/waiting.h"
#include "platform/system_calls.h"

namespace kalvora::platform {

// A file held for a moment waits about 2 seconds; a run whose files stay
// held (an archive of many members beside a running installer that holds
// them) would wait that long for each of them.
class held_file_pauses {
 public:
  // Pauses in `wait`, which serves the window meanwhile, asking `go_on`
  // before each pause and each time the wait ends early; the pauses add up
  // to at most `run_limit`. `wait` must outlive the pauses.
  held_file_pauses(thread_wait& wait, keep_waiting go_on, std::chrono::milliseconds run_limit);

  // Pauses `milliseconds`, or what is left of the run's bound if less;
  // returns false, without pausing or part-way, once the bound is spent or
  // `go_on` has answered false, and at once from then on.
  bool pause(unsigned long milliseconds);

 private:
  thread_wait& wait_;
  keep_waiting go_on_;
  std::chrono::milliseconds left_;
  bool ended_ = false;
};

// Returns a copy of `system` for one run, whose pauses for held files go
// through a held_file_pauses of its own in `wait`, bounded by `run_limit`
// and asking `go_on`; `wait` and `go_on` must outlive the copy. Other
// systems than Windows make no such pauses and get a plain copy.
system_calls with_run_pauses(const system_calls& system, thread_wait& wait, keep_waiting go_on,
                             std::chrono::milliseconds run_limit);

}  // namespace kalvora::platform
