#include "download/run_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvora {
namespace {

// The counts read as a user says them: one of each in the singular, more in
// the plural, the files that failed in the archives' own words, and no count
// of none but the links saved. The lines of real runs are checked where runs
// bring them about.
TEST(run_summary_line, CountsReadAsTheUserSaysThem) {
  const struct {
    const char* name;
    run_tally tally;
    const char* line;
  } cases[] = {
      {"many of each",
       {.links = 12, .saved = 10, .failed = 2, .installers_started = 7,
        .installers_not_started = 2, .archives_unpacked = 2, .archived_files_failed = 3,
        .archives_failed = 2},
       "Download finished: 12 links, 10 saved, 2 failed; 7 installers started, 2 installers not "
       "started, 2 archives unpacked, 3 of their files failed, 2 archives failed"},
      {"all links failed", {.links = 2, .failed = 2},
       "Download finished: 2 links, 0 saved, 2 failed; nothing started or unpacked"},
      {"nothing failed", {.links = 1, .saved = 1, .archives_unpacked = 1},
       "Download finished: 1 link, 1 saved; 1 archive unpacked"},
      {"broken off", {.end = run_end::broken_off, .links = 3, .saved = 1},
       "Download broke off: 3 links, 1 saved, 2 not fetched; nothing started or unpacked"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_summary_line(c.tally), c.line) << c.name;
}

}  // namespace
}  // namespace kalvora
