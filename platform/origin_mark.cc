#include "platform/origin_mark.h"
#include "platform/long_path.h"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <charconv>
#include <fstream>
#include <memory>
#else
#include <sys/xattr.h>
#include <vector>
#endif

namespace kalvora::platform {
namespace {

// A password in a link must not be copied into every file fetched with it,
// where any program that reads the mark would find it.
std::string without_user_info(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority = scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/\\?#", authority), url.size());
  const std::size_t at = url.substr(authority, authority_end - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(authority + at + 1));
}

#ifdef _WIN32
// The stream that Explorer, SmartScreen and the signature prompts read; zone
// 3 is the Internet zone.
std::filesystem::path zone_stream(const std::filesystem::path& file) {
  // Made absolute before the stream's name is added: "a:Zone.Identifier"
  // alone would name drive A:.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  return long_path(std::filesystem::path((error ? file : absolute).native() + L":Zone.Identifier"));
}

// FAT volumes hold no streams, and Wine's volumes say they hold none either:
// there "setup.exe:Zone.Identifier" would become a file of its own beside
// the download.
bool holds_named_streams(const std::filesystem::path& file) {
  const std::unique_ptr<void, decltype(&CloseHandle)> handle(
      CreateFileW(long_path(file).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
      CloseHandle);
  if (handle.get() == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  return GetVolumeInformationByHandleW(handle.get(), nullptr, 0, nullptr, nullptr, &flags,
                                       nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS) != 0;
}
#else
// The freedesktop.org attribute that browsers write for downloaded files.
constexpr const char* origin_attribute = "user.xdg.origin.url";
#endif

}  // namespace

bool write_origin_mark(const std::filesystem::path& file, std::string_view url) {
  return write_origin_mark(file, origin_mark{3, without_user_info(url)});
}

bool write_origin_mark(const std::filesystem::path& file, const origin_mark& mark) {
#ifdef _WIN32
  if (!holds_named_streams(file)) return false;
  std::ofstream stream(zone_stream(file), std::ios::binary | std::ios::trunc);
  stream << "[ZoneTransfer]\r\nZoneId=" << mark.zone << "\r\n";
  if (!mark.url.empty()) stream << "HostUrl=" << mark.url << "\r\n";
  stream.close();
  return static_cast<bool>(stream);
#else
  return setxattr(file.c_str(), origin_attribute, mark.url.data(), mark.url.size(), 0) == 0;
#endif
}

std::optional<origin_mark> read_origin(const std::filesystem::path& file) {
#ifdef _WIN32
  std::ifstream stream(zone_stream(file), std::ios::binary);
  if (!stream) return std::nullopt;
  origin_mark mark;
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("HostUrl=", 0) == 0) mark.url = line.substr(8);
    // A zone that can't be read stays the Internet zone, the strictest one
    // that a download can have.
    if (line.rfind("ZoneId=", 0) == 0)
      std::from_chars(line.data() + 7, line.data() + line.size(), mark.zone);
  }
  return mark;
#else
  const ssize_t size = getxattr(file.c_str(), origin_attribute, nullptr, 0);
  if (size < 0) return std::nullopt;
  std::vector<char> value(static_cast<std::size_t>(size));
  const ssize_t read = getxattr(file.c_str(), origin_attribute, value.data(), value.size());
  if (read < 0) return std::nullopt;
  return origin_mark{3, std::string(value.data(), static_cast<std::size_t>(read))};
#endif
}

std::optional<std::string> read_origin_mark(const std::filesystem::path& file) {
  if (auto mark = read_origin(file)) return std::move(mark->url);
  return std::nullopt;
}

}  // namespace kalvora::platform
