/*
 * Holds just the newest text in waiting_ and releases it through catch_up(), which show(), the
 * run's own calls and the single-shot timer share; finish() alone skips the pace.
 */
#include "app/run_announcer.h"

#include <utility>

namespace kalvora {
namespace {

// A reader told more often than this falls behind a run of many small links.
constexpr std::chrono::seconds pace{1};

}  // namespace

run_announcer::run_announcer(QWidget* window, clock_reading now)
    : window_(window), now_(std::move(now)) {
  window_->setAccessibleDescription(QString());
  turn_.setSingleShot(true);
  QObject::connect(&turn_, &QTimer::timeout, &turn_, [this] { catch_up(); });
}

void run_announcer::show(const QString& text) {
  waiting_ = text;
  catch_up();
}

void run_announcer::catch_up() {
  const auto now = now_();
  if (!waiting_) return;
  if (last_said_ && now - *last_said_ < pace) {
    // A running timer is left alone, as its deadline depends on last_said_, not on the text.
    // Spoken at 0 ms and asked at 300 ms, it waits 700 ms; rounding up avoids waking a fraction
    // early.
    if (!turn_.isActive())
      turn_.start(std::chrono::ceil<std::chrono::milliseconds>(*last_said_ + pace - now));
    return;
  }
  turn_.stop();
  last_said_ = now;
  // Empties waiting_, so later calls don't repeat the text.
  say(*std::exchange(waiting_, std::nullopt));
}

void run_announcer::finish(const QString& summary) {
  waiting_.reset();
  turn_.stop();
  say(summary);
}

void run_announcer::say(const QString& text) { window_->setAccessibleDescription(text); }

QString run_summary(std::size_t links, std::size_t failed) {
  QString counted;
  if (links == 0)
    counted = QStringLiteral("no links");
  else
    counted = links == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(links);
  // `links` already includes the failures: 2 saved and 1 failed give "3 files, 1 failed".
  if (failed > 0) counted += QStringLiteral(", %1 failed").arg(failed);
  return QStringLiteral("Download finished: %1; see the console").arg(counted);
}

}  // namespace kalvora
