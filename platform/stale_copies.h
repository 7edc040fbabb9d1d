// Kalvora's own temporary files that an earlier run could not remove.
#pragma once

#include <filesystem>
#include <functional>

namespace kalvora::platform {

// Returns whether the process `id` still runs; a process that can't be
// asked counts as running.
bool process_running(unsigned long id);

// Removes from `folder`, not from its subfolders, the files that carry
// Kalvora's own temporary names and that no running Kalvora still needs:
// - ".kalvora-<process id>-<n>.old", the old copy of a replaced file that
//   could not be removed then (a running installer can be renamed, not
//   removed), once its process is this one or, as `running` answers, no
//   longer runs;
// - ".kalvora-<12 hexadecimal digits>.part", a file that was being written
//   when its process ended, once it was last written before this process
//   started (a few seconds before, since file times are coarse).
// Nothing else is touched, and a file that still can't go (the installer
// still runs) waits for a later run. Call it when this process is neither
// replacing nor writing files in `folder`, as at a run's start.
void remove_stale_copies(const std::filesystem::path& folder,
                         const std::function<bool(unsigned long)>& running = process_running);

}  // namespace kalvora::platform
