// A link's address as libcurl reads it when it connects: the proxy rules,
// the mark of the internet and the connection all take their parts from
// this one reading, so no link can be judged for one host and sent to
// another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvora::platform {

struct link_address {
  // Lower-case.
  std::string scheme;
  // Whether a user name or password is given before the host.
  bool has_user_info = false;
  // As written; an IPv6 host keeps its brackets.
  std::string host;
  // Empty when the address names none.
  std::string port;
  // "/" at least, its "." and ".." segments resolved, as libcurl sends it.
  std::string path;
  std::optional<std::string> query;
  // After the "#", which is never sent.
  std::optional<std::string> fragment;
  // The address written again without its user information (and without
  // anything else changed that libcurl would not send otherwise).
  std::string without_user_info;
};

// Returns the parts of `url` as libcurl's URL parser reads it for a
// transfer (any scheme, which must be given), or nothing when it refuses
// the address.
std::optional<link_address> read_link_address(std::string_view url);

}  // namespace kalvora::platform
