#include "platform/platform.h"

#ifdef _WIN32
#include <fstream>
#include <sstream>
#else
#include <sys/xattr.h>
#include <vector>
#endif

namespace kalvora::platform {
namespace {

#ifdef _WIN32
// Zone 3 is the Internet zone: SmartScreen and the signature prompts check a
// file that carries it before it runs.
std::filesystem::path zone_stream(const std::filesystem::path& file) {
  return std::filesystem::path(file.native() + L":Zone.Identifier");
}
#else
// The freedesktop.org attribute that browsers write for downloaded files.
constexpr const char* origin_attribute = "user.xdg.origin.url";
#endif

}  // namespace

bool write_origin_mark(const std::filesystem::path& file, std::string_view url) {
#ifdef _WIN32
  std::ofstream stream(zone_stream(file), std::ios::binary | std::ios::trunc);
  stream << "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=" << url << "\r\n";
  stream.close();
  return static_cast<bool>(stream);
#else
  return setxattr(file.c_str(), origin_attribute, url.data(), url.size(), 0) == 0;
#endif
}

std::optional<std::string> read_origin_mark(const std::filesystem::path& file) {
#ifdef _WIN32
  std::ifstream stream(zone_stream(file), std::ios::binary);
  if (!stream) return std::nullopt;
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("HostUrl=", 0) == 0) return line.substr(8);
  }
  return std::string();
#else
  const ssize_t size = getxattr(file.c_str(), origin_attribute, nullptr, 0);
  if (size < 0) return std::nullopt;
  std::vector<char> value(static_cast<std::size_t>(size));
  const ssize_t read = getxattr(file.c_str(), origin_attribute, value.data(), value.size());
  if (read < 0) return std::nullopt;
  return std::string(value.data(), static_cast<std::size_t>(read));
#endif
}

}  // namespace kalvora::platform
