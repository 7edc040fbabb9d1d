// Opening a file with the desktop's default action.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kalvora::platform {

// The Windows calls that open_with_default_action makes; each default is the
// real call. Wine makes up a short name for every file, so tests put in a
// volume that keeps none. Other systems' opener needs none.
struct shell_calls {
#ifdef _WIN32
  // GetShortPathNameW on `path` (in the extended form): its 8.3 form, the
  // path unchanged where the volume keeps no short names (ReFS, exFAT, NTFS
  // with them turned off), or empty with GetLastError set.
  std::function<std::wstring(const std::wstring& path)> short_form;
  // ShellExecuteExW with the default verb on `file`, started in `folder`
  // (none when empty), its prompts owned by `owner_window`: 0 or its
  // GetLastError code.
  std::function<unsigned long(const std::wstring& file, const std::wstring& folder,
                              void* owner_window)>
      execute;

  shell_calls();
#endif
};

// Opens `file` with the desktop's default action, as the file manager would,
// and returns at once. Returns a one-line reason when it can't be started.
// On Windows the program starts in the file's own folder, as from Explorer,
// and the prompts it brings (UAC, SmartScreen) belong to `owner_window`, a
// native window handle (HWND, as QWidget::winId() gives it) that must live
// until the call returns; with none they may open behind other windows. No
// error box of the shell's own stops the caller: a failure is the returned
// reason. The shell and CreateProcessW take no path in the extended form: a
// file of MAX_PATH (260) characters or more is handed over by its 8.3 form,
// and one that has none is refused with the reason; the working folder the
// same from 258 characters on, where CreateProcessW refuses it, and started
// without where it has none. Windows' calls go through `calls`.
std::optional<std::string> open_with_default_action(const std::filesystem::path& file,
                                                    void* owner_window, const shell_calls& calls);

}  // namespace kalvora::platform
