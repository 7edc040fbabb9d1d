// Putting a finished file in place of another in one step.
#pragma once

#include <filesystem>
#include <string>

#include "platform/system_calls.h"

namespace kalvora::platform {

// Moves `source` over `target` in one step, so a reader sees either the old
// or the new file. The target keeps no mark of the internet that `source`
// lacks. Throws std::filesystem::filesystem_error on failure, with `target`
// untouched. On Windows the replace goes through `system.replace`.
void replace_file(const std::filesystem::path& source,
                  const std::filesystem::path& target,
                  const system_calls& system = real_system());

#ifdef _WIN32
// ReplaceFileW itself, the replace call of real_system().
bool call_replace_file(const std::wstring& target, const std::wstring& source,
                       const std::wstring& backup);
#endif

}  // namespace kalvora::platform
