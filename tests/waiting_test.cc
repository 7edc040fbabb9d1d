// Asking the system a question on a thread of its own, the caller's window
// served meanwhile.
#include "platform/process/waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>

namespace kalvora::platform {
namespace {

// Each question answers at once or only once the test ends, as a network
// that never answers; the window is closed once `go_on` has been asked
// `closed_after` times.
TEST(ask_in_background, AnswersInTimeOrNothingOnceTheBoundOrTheWindowEndsTheWait) {
  struct question_case {
    const char* name;
    bool answers;
    std::chrono::milliseconds longest;
    int closed_after;
    std::optional<int> answer;
    // The least and most times the window is asked whether to go on.
    int least_asked;
    int most_asked;
  };
  constexpr int never = 1000000;
  const question_case cases[] = {
      {"answered", true, std::chrono::minutes(10), never, 42, 1, never},
      {"unanswered within the bound", false, std::chrono::milliseconds(350), never, std::nullopt,
       3, never},
      {"window closed while unanswered", false, std::chrono::minutes(10), 1, std::nullopt, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    int asked = 0;
    const std::optional<int> answer = ask_in_background<int>(
        [gate, answers = c.answers] {
          if (!answers) gate.wait();
          return 42;
        },
        [&] { return ++asked <= c.closed_after; }, c.longest);
    release.set_value();
    EXPECT_EQ(answer, c.answer);
    EXPECT_GE(asked, c.least_asked);
    EXPECT_LE(asked, c.most_asked);
  }
}

// A question that fails hands its failure to the caller's thread.
TEST(ask_in_background, AFailedQuestionThrowsInTheCaller) {
  EXPECT_THROW(ask_in_background<int>([]() -> int { throw std::runtime_error("no answer"); }, {},
                                      std::chrono::minutes(10)),
               std::runtime_error);
}

}  // namespace
}  // namespace kalvora::platform
