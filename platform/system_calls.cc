/*
 * Builds one table of real calls on first use and hands out the same const object ever after.
 */
#include "platform/system_calls.h"

#include "platform/file_sync.h"
#include "platform/origin_mark.h"
#include "platform/shell_open.h"

namespace kalvora::platform {

const system_calls& real_system() {
  // The values are positional: each must stand where system_calls declares its member, with
  // file_calls() second on Windows.
  static const system_calls real{
      [](const std::filesystem::path& file) { return open_with_default_action(file); },
#ifdef _WIN32
      file_calls(),
#endif
      [](const std::filesystem::path& file, const origin_mark& mark) {
        return mark_origin(file, mark);
      },
      [](int descriptor, const std::filesystem::path&) { return sync_to_disk(descriptor); },
      std::nullopt,
  };
  return real;
}

}  // namespace kalvora::platform
