// The pauses of one run for files that other programs hold: one bound for
// the whole run, and the run's window served while they last.
#pragma once

#include <chrono>
#include <functional>

#include "platform/process/waiting.h"
#include "platform/system_calls.h"

namespace kalvora::platform {

// Waits `milliseconds`; returns false where it ended the wait early.
using pause_call = std::function<bool(unsigned long milliseconds)>;

// A file held for a moment waits about 2 seconds; a run whose files stay
// held (an archive of many members beside a running installer that holds
// them) would wait that long for each of them.
class held_file_pauses {
 public:
  // Pauses through `pause` (the system's own, or a test's) in slices no
  // longer than wait_slice, asking `go_on` before each; the pauses
  // add up to at most `run_limit`.
  held_file_pauses(pause_call pause, keep_waiting go_on,
                   std::chrono::milliseconds run_limit);

  // Pauses `milliseconds`, or what is left of the run's bound if less;
  // returns false, without pausing or part-way, once the bound is spent or
  // `go_on` has answered false, and at once from then on.
  bool pause(unsigned long milliseconds);

 private:
  pause_call pause_;
  keep_waiting go_on_;
  std::chrono::milliseconds left_;
  bool ended_ = false;
};

// Returns a copy of `system` for one run, whose pauses for held files go
// through a held_file_pauses of its own over `system`'s pauses, bounded by
// `run_limit` and asking `go_on`, which must outlive the copy. Other
// systems than Windows make no such pauses and get a plain copy.
system_calls with_run_pauses(const system_calls& system, keep_waiting go_on,
                             std::chrono::milliseconds run_limit);

}  // namespace kalvora::platform
