// This process and others, told apart by their id and start, so that a
// file named after its owner can be judged for whether the owner still runs.
#pragma once

#include <cstdint>

namespace kalvora::platform {

// A process, told apart from a later one that is given the same id: the
// system hands ids out again as soon as a process ends.
struct process_mark {
  unsigned long id = 0;
  // When it started, in the system's own units (Windows' 100-nanosecond
  // ticks, Linux's clock ticks since boot); 0 where a name doesn't say.
  std::uint64_t started = 0;
};

// This process's mark.
process_mark this_process();

// Returns whether the process of `mark` still runs: one with its id that
// started when it did (any with its id where `started` is 0). A process
// that can't be asked counts as running.
bool process_running(const process_mark& mark);

}  // namespace kalvora::platform
