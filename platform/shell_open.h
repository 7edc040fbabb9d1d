// Opening a file with the desktop's default action.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kalvora::platform {

// Opens `file` with the desktop's default action, as the file manager would,
// and returns at once. Returns a one-line reason when it can't be started.
// On Windows the program starts in the file's own folder, as from Explorer,
// and the prompts it brings (UAC, SmartScreen) belong to `owner_window`, a
// native window handle (HWND, as QWidget::winId() gives it) that must live
// until the call returns; with none they may open behind other windows. No
// error box of the shell's own stops the caller: a failure is the returned
// reason.
std::optional<std::string> open_with_default_action(const std::filesystem::path& file,
                                                    void* owner_window = nullptr);

// Replaces the opener used by open_with_default_action; an empty function
// puts the real one back. Only tests call this: no program input reaches it.
using file_opener =
    std::function<std::optional<std::string>(const std::filesystem::path&)>;
void replace_opener_for_tests(file_opener opener);

}  // namespace kalvora::platform
