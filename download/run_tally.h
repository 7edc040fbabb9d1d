// What one download run did, counted for the line that ends it.
#pragma once

#include <cstddef>

namespace kalvora {

// How a run came to its end.
enum class run_end {
  // Every link was dealt with and the download folder gone through.
  finished,
  // Its observer asked it to stop: the window was closed.
  stopped,
  // A failure that nothing else words ended it; its own line says which.
  broken_off,
};

// Counts of what a run did. Every failure counted here has a line of its own
// that names it; the counts only sum them up.
struct run_tally {
  run_end end = run_end::finished;
  // The links of the list, those saved and those that failed; the rest
  // were never reached, the run having ended first.
  std::size_t links = 0;
  std::size_t saved = 0;
  std::size_t failed = 0;
  // Installers handed to the desktop's default action, and those it
  // refused.
  std::size_t installers_started = 0;
  std::size_t installers_not_started = 0;
  // Archives gone through to their end, the files among their members that
  // could not be unpacked, archives that could not be read or unpacked at
  // all, and the archive whose unpacking the run's stop broke off (its
  // files that failed before the stop are not counted: the extraction's
  // counts don't tell them from those it never reached).
  std::size_t archives_unpacked = 0;
  std::size_t archived_files_failed = 0;
  std::size_t archives_failed = 0;
  std::size_t archives_unpacked_in_part = 0;
};

}  // namespace kalvora
