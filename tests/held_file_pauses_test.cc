// The pauses of one run for held files: waited in full while the window is
// served, bounded for the whole run, ended for good once the window is
// closed.
#include "platform/placing/held_file_pauses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/support/test_waits.h"

namespace kalvora::platform {
namespace {

using std::chrono::milliseconds;

// Each case asks for `asked` pauses in turn on a fresh run, in a wait whose
// window serves an event every 100 ms of its clock; the window is closed
// once `go_on` has been asked `closed_after` times.
TEST(held_file_pauses, WaitedInFullBoundedForTheRunAndEndedByAClosedWindow) {
  struct pause_case {
    const char* name;
    milliseconds run_limit;
    std::vector<unsigned long> asked;
    int closed_after;
    // What each pause answered, and how long the run paused in all.
    std::vector<bool> answers;
    milliseconds paused;
  };
  constexpr int never = 1000;
  const pause_case cases[] = {
      {"long pauses waited in full", milliseconds(10000), {250, 10}, never, {true, true},
       milliseconds(260)},
      {"the run's bound spent part-way", milliseconds(300), {250, 250, 10}, never,
       {true, false, false}, milliseconds(300)},
      {"the window closed during a pause", milliseconds(10000), {250, 10}, 1, {false, false},
       milliseconds(100)},
      {"the window closed before a pause", milliseconds(10000), {10, 10}, 2, {true, false},
       milliseconds(10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::stepped_wait wait(milliseconds(100));
    const auto start = wait.now();
    int asked_to_go_on = 0;
    held_file_pauses pauses(wait, [&] { return ++asked_to_go_on <= c.closed_after; },
                            c.run_limit);
    std::vector<bool> answers;
    for (const unsigned long milliseconds : c.asked) answers.push_back(pauses.pause(milliseconds));
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(wait.now() - start, c.paused);
  }
}

}  // namespace
}  // namespace kalvora::platform
