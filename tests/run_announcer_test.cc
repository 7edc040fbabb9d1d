#include "app/run_announcer.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/support/accessible_tree.h"

namespace kalvora {
namespace {

using std::chrono::milliseconds;

// One call to the announcer, `after` the call before it.
struct step {
  enum { show, catch_up, finish } call;
  milliseconds after;
  const char* text;
};

TEST(run_announcer, PassesOnATextAtMostOnceASecondAndTheSummaryAtOnce) {
  struct pace_case {
    const char* name;
    std::vector<step> steps;
    QStringList heard;
  };
  const pace_case cases[] = {
      {"the first at once, the next a second after it",
       {{step::show, milliseconds(0), "A"},
        {step::show, milliseconds(999), "B"},
        {step::catch_up, milliseconds(0), ""},
        {step::catch_up, milliseconds(1), ""}},
       {"", "A", "B"}},
      {"the latest of those that waited",
       {{step::show, milliseconds(0), "A"},
        {step::show, milliseconds(100), "B"},
        {step::show, milliseconds(100), "C"},
        {step::catch_up, milliseconds(800), ""},
        {step::show, milliseconds(1000), "D"}},
       {"", "A", "C", "D"}},
      {"the summary at once, and what waited dropped",
       {{step::show, milliseconds(0), "A"},
        {step::show, milliseconds(10), "B"},
        {step::finish, milliseconds(10), "done"},
        {step::catch_up, milliseconds(5000), ""}},
       {"", "A", "done"}},
      {"a run that shows nothing still ends out loud",
       {{step::finish, milliseconds(0), "done"}},
       {"", "done"}},
  };
  QWidget window;
  // A summary like the last run's is heard again, since each run starts
  // from an empty description.
  window.setAccessibleDescription(QStringLiteral("done"));
  for (const pace_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&window);
    QStringList heard;
    run_announcer announcer(&window, [&now] { return now; });
    testing::note_change(heard, accessible->text(QAccessible::Description));
    for (const step& each : c.steps) {
      now += each.after;
      const QString text = QString::fromUtf8(each.text);
      if (each.call == step::show) announcer.show(text);
      if (each.call == step::catch_up) announcer.catch_up();
      if (each.call == step::finish) announcer.finish(text);
      testing::note_change(heard, accessible->text(QAccessible::Description));
    }
    EXPECT_EQ(heard.join(" | ").toStdString(), c.heard.join(" | ").toStdString());
  }
}

// While the run waits on a server that has gone quiet nothing else calls
// catch_up(): a text that waits its turn is passed on by the event loop once
// its second has gone by, and not before. The loop is served here for at
// most ten seconds.
TEST(run_announcer, ATextThatWaitsIsPassedOnWhenItsTurnComes) {
  QWidget window;
  run_announcer announcer(&window, [] { return std::chrono::steady_clock::now(); });
  const auto said_first = std::chrono::steady_clock::now();
  announcer.show(QStringLiteral("A"));
  announcer.show(QStringLiteral("B"));
  EXPECT_EQ(window.accessibleDescription(), QStringLiteral("A"));
  QTimer bound;
  bound.setSingleShot(true);
  bound.start(std::chrono::seconds(10));
  while (window.accessibleDescription() != QStringLiteral("B") && bound.isActive())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(window.accessibleDescription(), QStringLiteral("B"))
      << "the text that waited was not passed on";
  EXPECT_GE(std::chrono::steady_clock::now() - said_first, std::chrono::seconds(1))
      << "the text that waited was passed on before its turn";
}

TEST(run_announcer, SummaryCountsTheLinksAndTheFailures) {
  struct summary_case {
    std::size_t links;
    std::size_t failed;
    const char* summary;
  };
  const summary_case cases[] = {
      {0, 0, "Download finished: no links; see the console"},
      {1, 0, "Download finished: 1 file; see the console"},
      {3, 1, "Download finished: 3 files, 1 failed; see the console"},
      {2, 2, "Download finished: 2 files, 2 failed; see the console"},
  };
  for (const summary_case& c : cases)
    EXPECT_EQ(run_summary(c.links, c.failed).toStdString(), c.summary);
}

}  // namespace
}  // namespace kalvora
