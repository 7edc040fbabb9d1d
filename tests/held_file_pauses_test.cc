// The pauses of one run for held files: served in slices, bounded for the
// whole run, ended for good once the window is closed.
#include "platform/placing/held_file_pauses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace kalvora::platform {
namespace {

using std::chrono::milliseconds;

// Each case asks for `asked` pauses in turn on a fresh run; the window is
// closed once `go_on` has been asked `closed_after` times, and the system's
// pause ends the waiting on its `pause_refused`th call.
TEST(held_file_pauses, ServedInSlicesBoundedForTheRunAndEndedByAClosedWindow) {
  struct pause_case {
    const char* name;
    milliseconds run_limit;
    std::vector<unsigned long> asked;
    int closed_after;
    int pause_refused;
    // What each pause answered, and the slices the system paused.
    std::vector<bool> answers;
    std::vector<unsigned long> slices;
  };
  constexpr int never = 1000;
  const pause_case cases[] = {
      {"long pauses in slices", milliseconds(10000), {250, 10}, never, never, {true, true},
       {100, 100, 50, 10}},
      {"the run's bound spent part-way", milliseconds(300), {250, 250, 10}, never, never,
       {true, false, false}, {100, 100, 50, 50}},
      {"the window closed between two slices", milliseconds(10000), {250, 10}, 1, never,
       {false, false}, {100}},
      {"the window closed before a pause", milliseconds(10000), {10, 10}, 2, never, {true, false},
       {10}},
      {"the system's pause ended early", milliseconds(10000), {250, 10}, never, 2, {false, false},
       {100, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned long> slices;
    int asked_to_go_on = 0;
    held_file_pauses pauses(
        [&](unsigned long slice) {
          slices.push_back(slice);
          return static_cast<int>(slices.size()) < c.pause_refused;
        },
        [&] { return ++asked_to_go_on <= c.closed_after; }, c.run_limit);
    std::vector<bool> answers;
    for (const unsigned long milliseconds : c.asked) answers.push_back(pauses.pause(milliseconds));
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(slices, c.slices);
  }
}

}  // namespace
}  // namespace kalvora::platform
