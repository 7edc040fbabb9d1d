// Putting a finished file in place of another in one step.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/system_calls.h"

namespace kalvora::platform {

// Moves `source` over `target` in one step, so a reader sees either the old
// or the new file. The target keeps no mark of the internet that `source`
// lacks, where the volume keeps such marks at all; clearing an old mark is
// never what fails a replace. Throws std::filesystem::filesystem_error on
// failure, with `target` untouched and `source` left for the caller to
// remove; on Windows its code is of windows_category, so its message is in
// the system's own words. On Windows a file that another program holds (an
// antivirus scanner, the indexer, a .msi being installed) is tried again for
// about 2 seconds first, through `system.files`. Returns the old copy when
// it could not be removed (a running installer's file can be renamed, not
// removed): it stays under a name that remove_stale_copies takes at a later
// run's start, and the caller says so once.
std::optional<std::filesystem::path> replace_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target,
                                                  const system_calls& system);

// Gives `source` the permissions of `target`, where one stands, so that
// replace_file keeps what the user gave the target. On Windows ReplaceFileW
// keeps the target's attributes and security itself, and nothing is done.
// Best effort: a target that can't be asked leaves `source` as it is.
void keep_permissions(const std::filesystem::path& target, const std::filesystem::path& source);

}  // namespace kalvora::platform
