// Putting a finished file in place of another in one step.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace kalvora::platform {

// Moves `source` over `target` in one step, so a reader sees either the old
// or the new file. The target keeps no mark of the internet that `source`
// lacks. Throws std::filesystem::filesystem_error on failure, with `target`
// untouched.
void replace_file(const std::filesystem::path& source,
                  const std::filesystem::path& target);

#ifdef _WIN32
// The ReplaceFileW call that replace_file makes (target, source, backup),
// its error left for GetLastError. Tests put in one that fails half-way, as
// Windows does now and then; an empty function puts ReplaceFileW back. Only
// tests call this: no program input reaches it.
using replace_call = std::function<bool(const std::wstring& target, const std::wstring& source,
                                        const std::wstring& backup)>;
void replace_replace_call_for_tests(replace_call call);
#endif

}  // namespace kalvora::platform
