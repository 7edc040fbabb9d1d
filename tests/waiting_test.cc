// Asking the system a question on a thread of its own, the caller's window
// served meanwhile.
#include "platform/process/waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>

#include "tests/support/test_waits.h"

namespace kalvora::platform {
namespace {

using std::chrono::milliseconds;

// Each question answers once the caller has begun to wait, or only once the
// test ends, as a network that never answers; while it is unanswered the
// window serves an event every 100 ms of the wait's clock, and is closed
// once `go_on` has been asked `closed_after` times. The answer wakes the
// wait: without window events nothing else would end it.
TEST(ask_in_background, AnswersInTimeOrNothingOnceTheBoundOrTheWindowEndsTheWait) {
  struct question_case {
    const char* name;
    bool answers;
    milliseconds longest;
    int closed_after;
    std::optional<int> answer;
    // How often the window is asked whether to go on.
    int asked;
  };
  constexpr int never = 1000000;
  const question_case cases[] = {
      {"answered", true, std::chrono::minutes(10), never, 42, 1},
      {"unanswered within the bound", false, milliseconds(350), never, std::nullopt, 4},
      {"window closed while unanswered", false, std::chrono::minutes(10), 1, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    testing::stepped_wait wait(c.answers ? std::nullopt : std::optional(milliseconds(100)));
    int asked = 0;
    const std::optional<int> answer = ask_in_background<int>(
        [gate] {
          gate.wait();
          return 42;
        },
        [&] {
          // Asked as the caller begins to wait: the answer comes meanwhile.
          if (c.answers && asked == 0) release.set_value();
          return ++asked <= c.closed_after;
        },
        c.longest, wait);
    if (!c.answers) release.set_value();
    EXPECT_EQ(answer, c.answer);
    // Once before the wait, and after each of the window's events.
    EXPECT_EQ(asked, c.asked);
  }
}

// A question that fails hands its failure to the caller's thread.
TEST(ask_in_background, AFailedQuestionThrowsInTheCaller) {
  testing::stepped_wait wait(std::nullopt);
  EXPECT_THROW(ask_in_background<int>([]() -> int { throw std::runtime_error("no answer"); }, {},
                                      std::chrono::minutes(10), wait),
               std::runtime_error);
}

}  // namespace
}  // namespace kalvora::platform
