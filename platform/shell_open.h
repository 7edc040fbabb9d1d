// Opening a file with the desktop's default action.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kalvora::platform {

// Opens `file` with the desktop's default action, as the file manager would,
// and returns at once. Returns a one-line reason when it can't be started.
std::optional<std::string> open_with_default_action(
    const std::filesystem::path& file);

}  // namespace kalvora::platform
