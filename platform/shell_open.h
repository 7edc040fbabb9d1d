// Opening a file with the desktop's default action.
#pragma once

#include <filesystem>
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

}  // namespace kalvora::platform
