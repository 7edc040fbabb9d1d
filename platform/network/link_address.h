// A link's address as libcurl reads it when it connects: the check of a
// link, the redirects it leads to, the proxy rules, the pin and the mark of
// the internet all take their parts from this one reading, so no link can
// be judged for one host and sent to another.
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
  // The password as written, percent-encoding and all, if one is given.
  std::optional<std::string> password;
  // As written; an IPv6 host keeps its brackets. Empty where the address
  // names none (file:).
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

// What reading an address came to: its parts, or libcurl's reason for
// refusing it.
struct address_reading {
  std::optional<link_address> address;
  // libcurl's words; empty where the address was read.
  std::string refusal;
};

// Reads `url` as libcurl's URL parser reads it for a transfer: any scheme,
// which must be given, so that it can be refused by name afterwards.
address_reading read_address(std::string_view url);

// The parts of `url`, or nothing where libcurl refuses it or it names no
// host.
std::optional<link_address> read_link_address(std::string_view url);

// Where a redirect sends the client, as libcurl itself would follow it.
struct redirect_reading {
  // The address to fetch next, written whole; empty where refused.
  std::string url;
  // Its scheme, lower-case.
  std::string scheme;
  // libcurl's words; empty where the target was read.
  std::string refusal;
};

// Returns the address that `location`, the Location of a response from
// `answered`, names: resolved against `answered`, with a relative address,
// blanks and other bytes an address can't hold percent-encoded, as
// browsers take them. Where the target names no user of its own and stands
// on the same scheme, host and port (the scheme's own where none is
// written) as `link`, it takes `link`'s user name and password, as libcurl
// sent them when it followed redirects itself; to another server, never.
redirect_reading read_redirect(std::string_view link, std::string_view answered,
                               std::string_view location);

}  // namespace kalvora::platform
