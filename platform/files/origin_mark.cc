#include "platform/files/origin_mark.h"

#include "platform/files/long_path.h"
#include "platform/network/link_address.h"
#include "platform/text/system_message.h"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#include "platform/files/named_streams.h"
#include "platform/process/owned_handle.h"

#include <windows.h>

#include <charconv>
#include <fstream>
#else
#include <sys/xattr.h>

#include <cerrno>
#include <vector>
#endif

namespace kalvora::platform {
namespace {

// A password in a link must not be copied into every file fetched with it,
// where any program that reads the mark would find it.
// Read as the connection reads it, so that what libcurl sends as a user
// name or password is what stays out of the mark.
std::string without_user_info(std::string_view url) {
  const std::optional<link_address> address = read_link_address(url);
  return address ? address->without_user_info : std::string(url);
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

std::optional<std::string> write_zone_stream(const std::filesystem::path& file,
                                             const origin_mark& mark) {
  if (auto problem = named_streams_problem(long_path(file).native())) return problem;
  std::string text = "[ZoneTransfer]\r\nZoneId=" + std::to_string(mark.zone) + "\r\n";
  if (!mark.url.empty()) text += "HostUrl=" + mark.url + "\r\n";
  const owned_handle stream(CreateFileW(zone_stream(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!stream) return system_message(GetLastError());
  DWORD written = 0;
  if (!WriteFile(stream.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    return system_message(GetLastError());
  if (written != text.size()) return std::string("the mark was cut short");
  return std::nullopt;
}
#else
// The freedesktop.org attribute that browsers write for downloaded files.
constexpr const char* origin_attribute = "user.xdg.origin.url";
#endif

}  // namespace

origin_mark downloaded_from(std::string_view url) { return origin_mark{3, without_user_info(url)}; }

std::optional<std::string> mark_origin(const std::filesystem::path& file,
                                       const origin_mark& mark) {
#ifdef _WIN32
  return write_zone_stream(file, mark);
#else
  if (setxattr(file.c_str(), origin_attribute, mark.url.data(), mark.url.size(), 0) == 0)
    return std::nullopt;
  if (errno == ENOTSUP)
    return std::string("its file system keeps no extended attributes, where the mark is kept");
  return error_text(std::error_code(errno, std::generic_category()));
#endif
}

std::optional<origin_mark> read_origin_mark(const std::filesystem::path& file) {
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

}  // namespace kalvora::platform
