#include "app/window_wait.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <climits>

namespace kalvora {
namespace {

const QEvent::Type wake_event = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

window_wait::window_wait() {
  deadline_.setSingleShot(true);
  // A coarse timer may fire 5% late, which for libcurl's timer of a
  // connection's two minutes is seconds.
  deadline_.setTimerType(Qt::PreciseTimer);
}

window_wait::~window_wait() = default;

window_wait::clock::time_point window_wait::now() const { return clock::now(); }

std::unique_ptr<QSocketNotifier> window_wait::notifier(platform::socket_number socket,
                                                       QSocketNotifier::Type type,
                                                       unsigned event) {
  auto made = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), type);
  // Told once until the next wait: on Windows a notifier left on for a
  // socket that stays writable is told again as soon as it is selected
  // anew, and the event loop would never run dry to return.
  QObject::connect(made.get(), &QSocketNotifier::activated, this,
                   [this, socket, event, notifier = made.get()] {
                     ready_[socket] |= event;
                     notifier->setEnabled(false);
                   });
  return made;
}

void window_wait::watch(platform::socket_number socket, unsigned events) {
  if (events == 0) {
    watched_.erase(socket);
    ready_.erase(socket);
    return;
  }
  notifiers& each = watched_[socket];
  const bool read = (events & platform::socket_readable) != 0;
  const bool write = (events & platform::socket_writable) != 0;
  if (read && !each.read)
    each.read = notifier(socket, QSocketNotifier::Read, platform::socket_readable);
  if (!read) each.read.reset();
  if (write && !each.write)
    each.write = notifier(socket, QSocketNotifier::Write, platform::socket_writable);
  if (!write) each.write.reset();
  if (const auto found = ready_.find(socket); found != ready_.end()) {
    found->second &= events;
    if (found->second == 0) ready_.erase(found);
  }
}

std::vector<platform::ready_socket> window_wait::wait_until(clock::time_point until) {
  for (const auto& [socket, each] : watched_) {
    for (QSocketNotifier* notifier : {each.read.get(), each.write.get()})
      if (notifier && !notifier->isEnabled()) notifier->setEnabled(true);
  }
  const auto left = until - clock::now();
  if (left > clock::duration::zero() && ready_.empty() && !woken_.load()) {
    const auto milliseconds = std::min<long long>(
        std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT_MAX);
    deadline_.start(std::chrono::milliseconds(milliseconds));
    // Returns once something has been served: the window's events, a
    // socket's readiness, the deadline, a wake-up from another thread.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    deadline_.stop();
  } else {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  woken_.store(false);
  std::vector<platform::ready_socket> ready;
  ready.reserve(ready_.size());
  for (const auto& [socket, events] : ready_) ready.push_back({socket, events});
  ready_.clear();
  return ready;
}

void window_wait::wake() {
  woken_.store(true);
  QCoreApplication::postEvent(this, new QEvent(wake_event));
}

bool window_wait::event(QEvent* event) {
  if (event->type() == wake_event) return true;
  return QObject::event(event);
}

}  // namespace kalvora
