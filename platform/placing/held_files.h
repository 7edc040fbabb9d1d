// File calls tried again for a while before they count as failed, since
// another program may hold the file for a moment (an antivirus scanner, the
// search indexer or Explorer's preview opens a fresh file for a few hundred
// milliseconds), and the removal of Kalvora's own files that rests on them.
#pragma once

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <functional>

#include "platform/files/file_calls.h"
#endif

namespace kalvora::platform {

#ifdef _WIN32
// Runs `attempt` (0 or a GetLastError code) until it succeeds, fails other
// than held_for_now, about 2 seconds of pauses have passed or a pause ends
// the waiting, pausing longer each time; returns its last answer.
unsigned long retry_while_held(const std::function<unsigned long()>& attempt,
                               const file_calls& calls);
#endif

struct system_calls;

// Removes the file `path` through `system`, on Windows its read-only
// attribute cleared first and retrying while another program holds it.
// Returns the error, or an empty code once the file is gone (also when it
// was never there).
std::error_code remove_file(const std::filesystem::path& path, const system_calls& system);

}  // namespace kalvora::platform
