// The run's wait in the window's event loop: the window's events, a
// wake-up from another thread and its time each end it. A wait that runs
// its half minute shows an end that went astray.
#include "app/window_wait.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kalvora {
namespace {

using std::chrono::milliseconds;

// Counts the events of one type that reach it.
struct event_counter : QObject {
  explicit event_counter(QEvent::Type counted) : counted_(counted) {}
  bool event(QEvent* event) override {
    if (event->type() != counted_) return QObject::event(event);
    ++count;
    return true;
  }
  QEvent::Type counted_;
  int count = 0;
};

TEST(window_wait, EndsForTheWindowsEventsAWakeUpOrItsTime) {
  window_wait wait;
  const auto half_a_minute = [&wait] { return wait.now() + std::chrono::seconds(30); };

  const auto posted = static_cast<QEvent::Type>(QEvent::registerEventType());
  event_counter window(posted);
  QCoreApplication::postEvent(&window, new QEvent(posted));
  auto until = half_a_minute();
  EXPECT_TRUE(wait.wait_until(until).empty());
  EXPECT_EQ(window.count, 1) << "the wait did not serve the window's event";
  EXPECT_LT(wait.now(), until) << "the window's event did not end the wait";

  std::thread waker([&wait] { wait.wake(); });
  until = half_a_minute();
  EXPECT_TRUE(wait.wait_until(until).empty());
  EXPECT_LT(wait.now(), until) << "a wake-up from another thread did not end the wait";
  waker.join();

  // Its own time, whatever else the event loop serves meanwhile.
  until = wait.now() + milliseconds(30);
  while (wait.now() < until) EXPECT_TRUE(wait.wait_until(until).empty());
  // Past its time it serves what waits and returns at once.
  QCoreApplication::postEvent(&window, new QEvent(posted));
  EXPECT_TRUE(wait.wait_until(until).empty());
  EXPECT_EQ(window.count, 2);
}

}  // namespace
}  // namespace kalvora
