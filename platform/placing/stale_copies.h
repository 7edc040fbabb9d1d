// Kalvora's own temporary files that an earlier run could not remove.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/process/process_mark.h"
#include "platform/system_calls.h"

namespace kalvora::platform {

// The name of the old copy of a file that `owner` replaced, its `n`th:
// ".kalvora-<id>-<started>-<n>.old".
std::string old_copy_name(const process_mark& owner, unsigned n);

// Where remove_stale_copies looks: the link list's folder may be any folder
// of the user's, where only the top holds Kalvora's copies; the download
// folder's archives leave staged files in subfolders of their own.
enum class sweep_depth { folder_only, with_subfolders };

// Removes from `folder`, and with sweep_depth::with_subfolders from its
// subfolders (never through a link or junction), the files that carry
// Kalvora's own temporary names and that no running Kalvora still needs:
// - ".kalvora-<id>-<started>-<n>.old", the old copy of a replaced file that
//   could not be removed then (a running installer can be renamed, not
//   removed), once its process is this one or, as `running` answers, no
//   longer runs; ".kalvora-<id>-<n>.old", as earlier versions named it, by
//   its id alone;
// - ".kalvora-<12 hexadecimal digits>.part", a file that was being written
//   when its process ended, once it was last written before this process
//   started (a few seconds before, since file times are coarse).
// Read-only ones lose the attribute first. Nothing else is touched, and a
// file that still can't go (the installer still runs) waits for a later
// run. On Windows the removals go through `system.files`. Call it when this
// process is neither replacing nor writing files in `folder`, as at a run's
// start.
void remove_stale_copies(const std::filesystem::path& folder, sweep_depth depth,
                         const std::function<bool(const process_mark&)>& running,
                         const system_calls& system);

}  // namespace kalvora::platform
