// What a screen reader is told of a download run.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace kalvora {

// Reads the time that announcements are paced by.
using clock_reading = std::function<std::chrono::steady_clock::time_point()>;

// Passes what the run shows to `window`'s accessible description, which a
// reader speaks when it changes on the object that has the focus: the window
// itself holds it during a run, its buttons being gone. A run of many small
// links would flood the reader, so a text is passed on at most once a second,
// the latest one when its turn comes. The description is emptied at the
// start, so that a run which ends as the last one did is still heard. A
// text that waits its turn is passed on by a timer of the event loop when
// the turn comes, should nothing call catch_up() before, as while the run
// waits on a server that has gone quiet.
class run_announcer {
 public:
  run_announcer(QWidget* window, clock_reading now);

  // The screen shows `text` from now on.
  void show(const QString& text);
  // Passes on the text that waits, once a second has gone by since the last.
  void catch_up();
  // Passes on `summary` at once, in place of any text that waits.
  void finish(const QString& summary);

 private:
  void say(const QString& text);

  QWidget* window_;
  clock_reading now_;
  std::optional<QString> waiting_;
  std::optional<std::chrono::steady_clock::time_point> last_said_;
  QTimer turn_;
};

// Returns the run's summary: "Download finished: 3 files, 1 failed; see the
// console", without the failures when none failed, and "no links" for none.
QString run_summary(std::size_t links, std::size_t failed);

}  // namespace kalvora
