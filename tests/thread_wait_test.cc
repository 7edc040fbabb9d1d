// The thread's wait without a window: the system's own poll.
#include "platform/process/thread_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace kalvora::platform {
namespace {

using std::chrono::milliseconds;

// The system's plain wait ends at its time, at once when that has passed,
// and at a wake-up from another thread, also one that came before it. A
// wake-up that went astray shows as a wait that ran its half minute.
TEST(plain_thread_wait, EndsAtItsTimeOrAtAWakeUp) {
  const std::unique_ptr<thread_wait> wait = plain_thread_wait();
  const auto start = wait->now();
  EXPECT_TRUE(wait->wait_until(start + milliseconds(20)).empty());
  EXPECT_GE(wait->now(), start + milliseconds(20)) << "the wait ended before its time";
  EXPECT_TRUE(wait->wait_until(start).empty());
  const auto woken_by = [&wait] { return wait->now() + std::chrono::seconds(30); };
  wait->wake();
  auto until = woken_by();
  EXPECT_TRUE(wait->wait_until(until).empty());
  EXPECT_LT(wait->now(), until) << "a wake-up before the wait did not end it";
  std::thread waker([&wait] { wait->wake(); });
  until = woken_by();
  EXPECT_TRUE(wait->wait_until(until).empty());
  EXPECT_LT(wait->now(), until) << "a wake-up from another thread did not end the wait";
  waker.join();
}

}  // namespace
}  // namespace kalvora::platform
