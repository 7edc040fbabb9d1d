#include "platform/link_address.h"

#include <algorithm>

namespace kalvora::platform {

std::optional<link_address> read_link_address(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  link_address address;
  address.scheme = url.substr(0, scheme_end);
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, std::min(authority.find_first_of("/\\?#"), authority.size()));
  address.authority = authority;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    address.user_info = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  std::size_t host_end = authority.find(':');
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t bracket = authority.find(']');
    host_end = bracket == std::string_view::npos ? authority.size() : bracket + 1;
  }
  host_end = std::min(host_end, authority.size());
  address.host = authority.substr(0, host_end);
  if (host_end < authority.size() && authority[host_end] == ':')
    address.port = authority.substr(host_end + 1);
  return address;
}

}  // namespace kalvora::platform
