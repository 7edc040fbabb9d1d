/*
 * Converts between UTF-8 strings and std::filesystem::path by way of char8_t, so the bytes are
 * taken as UTF-8 whatever narrow encoding the system uses.
 */
#include "platform/platform.h"

namespace kalvora::platform {

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::optional<std::string> windows_file_name_problem(std::string_view name) {
  // TODO(download): full Windows rules.
  if (name.empty()) return "the name is empty";
  return std::nullopt;
}

}  // namespace kalvora::platform
