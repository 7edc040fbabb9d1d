#include "platform/placing/held_files.h"

#include "platform/system_calls.h"

#ifdef _WIN32
#include "platform/files/long_path.h"
#include "platform/text/system_message.h"

#include <windows.h>

#include <algorithm>
#endif

namespace kalvora::platform {

#ifdef _WIN32
namespace {

// Pauses add up to this before a held file counts as failed: scanners and
// previews let go within a second or so, and a user waits this long without
// noticing.
constexpr unsigned long longest_wait_ms = 2000;
constexpr unsigned long first_pause_ms = 10;
constexpr unsigned long longest_pause_ms = 250;

}  // namespace

unsigned long retry_while_held(const std::function<unsigned long()>& attempt,
                               const file_calls& calls) {
  unsigned long waited = 0;
  unsigned long pause = first_pause_ms;
  for (;;) {
    const unsigned long error = attempt();
    if (error == 0 || !held_for_now(error) || waited >= longest_wait_ms) return error;
    if (!calls.pause(pause)) return error;
    waited += pause;
    pause = std::min(pause * 2, longest_pause_ms);
  }
}

#endif

std::error_code remove_file(const std::filesystem::path& path, const system_calls& system) {
#ifdef _WIN32
  const std::wstring file = long_path(path).native();
  // Cleared before the first attempt: a read-only file answers access
  // denied, which would otherwise be waited out as a held file's answer.
  clear_read_only(file);
  const unsigned long error =
      retry_while_held([&] { return system.files.remove(file); }, system.files);
  if (error == 0 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
  return windows_error(error);
#else
  return system.delete_file(path);
#endif
}

}  // namespace kalvora::platform
