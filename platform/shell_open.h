// Opening a file with the desktop's default action.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kalvora::platform {

// Opens `file` with the desktop's default action, as the file manager would,
// and returns at once. Returns a one-line reason when it can't be started.
std::optional<std::string> open_with_default_action(
    const std::filesystem::path& file);

// Replaces the opener used by open_with_default_action; an empty function
// puts the real one back. Only tests call this: no program input reaches it.
using file_opener =
    std::function<std::optional<std::string>(const std::filesystem::path&)>;
void replace_opener_for_tests(file_opener opener);

}  // namespace kalvora::platform
