// The parts of a link's address that the platform reads: its scheme, and its
// authority with any user information, host and port.
#pragma once

#include <optional>
#include <string_view>

namespace kalvora::platform {

// Views into the address they were read from, which must outlive them.
struct link_address {
  std::string_view scheme;
  // Between "://" and the first "/", "\", "?" or "#": a user information
  // ending in its last "@", then the host, then any ":" and port.
  std::string_view authority;
  std::optional<std::string_view> user_info;
  // An IPv6 host keeps its brackets.
  std::string_view host;
  // Empty when the address names none.
  std::string_view port;
};

// Returns the parts of `url`, or nothing when it has no "://".
std::optional<link_address> read_link_address(std::string_view url);

}  // namespace kalvora::platform
