// Putting a finished file in place of another in one step.
#pragma once

#include <filesystem>

#ifdef _WIN32
#include "platform/held_files.h"
#endif

namespace kalvora::platform {

// Moves `source` over `target` in one step, so a reader sees either the old
// or the new file. The target keeps no mark of the internet that `source`
// lacks, where the volume keeps such marks at all; clearing an old mark is
// never what fails a replace. Throws std::filesystem::filesystem_error on
// failure, with `target` untouched and `source` left for the caller to
// remove; on Windows its code is of windows_category, so its message is in
// the system's own words.
#ifdef _WIN32
// A file that another program holds (an antivirus scanner, the indexer, a
// .msi being installed) is tried again for about 2 seconds first; `calls`
// are the Windows calls made, the real ones unless a test puts in others.
void replace_file(const std::filesystem::path& source, const std::filesystem::path& target,
                  const file_calls& calls = file_calls());
#else
void replace_file(const std::filesystem::path& source, const std::filesystem::path& target);
#endif

}  // namespace kalvora::platform
