// The run's waits in the window's event loop.
#pragma once

#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "platform/process/thread_wait.h"

namespace kalvora {

// Waits by serving the window's events: a screen reader's questions, a
// repaint, a close. libcurl's sockets are watched by the event loop and its
// timer is one of the loop's, so a transfer that waits on a silent server
// leaves the window as quick to answer as an idle one, and wakes the
// program only when the window, the network or a timer asks.
class window_wait final : public QObject, public platform::thread_wait {
 public:
  window_wait();
  ~window_wait() override;
  window_wait(const window_wait&) = delete;
  window_wait& operator=(const window_wait&) = delete;

  clock::time_point now() const override;
  void watch(platform::socket_number socket, unsigned events) override;
  std::vector<platform::ready_socket> wait_until(clock::time_point until) override;
  // Posts an event to the window's thread, which ends its wait.
  void wake() override;

 protected:
  bool event(QEvent* event) override;

 private:
  struct notifiers {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
  };

  std::unique_ptr<QSocketNotifier> notifier(platform::socket_number socket,
                                            QSocketNotifier::Type type, unsigned event);

  std::map<platform::socket_number, notifiers> watched_;
  // What the notifiers found since the last wait ended.
  std::map<platform::socket_number, unsigned> ready_;
  std::atomic<bool> woken_{false};
  QTimer deadline_;
};

}  // namespace kalvora
