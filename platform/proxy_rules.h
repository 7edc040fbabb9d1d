// Windows' rules for choosing a link's proxy from a server list and a bypass
// list, written out here so that they are the same, and tested, everywhere.
#pragma once

#include <string>
#include <string_view>

namespace kalvora::platform {

// A fixed proxy as Windows' Internet Settings hold it: `servers` such as
// "proxy:8080" or "http=proxy:8080;https=secure:8443;socks=gate:1080",
// `bypass` such as "<local>;*.example.org;10.*".
struct proxy_settings {
  std::string servers;
  std::string bypass;
};

// Returns the proxy that `settings` name for `url`, as libcurl takes it
// ("http://proxy:8080", "socks4://gate:1080"), or "" for a direct
// connection: no server for the link's scheme, a host that the bypass list
// names, or a loopback host (localhost and its subdomains, 127.0.0.0/8,
// [::1]), which Windows never sends through a proxy unless the list holds
// "<-loopback>". Pure, and the same on every system.
std::string proxy_for(std::string_view url, const proxy_settings& settings);

}  // namespace kalvora::platform
