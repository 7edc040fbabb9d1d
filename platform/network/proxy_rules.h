// Windows' rules for choosing a link's proxy from a server list and a bypass
// list, written out here so that they are the same, and tested, everywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Returns every proxy that `settings` name for `url`, in their order, the
// first of them proxy_for's; none for a direct connection. A script's
// answer ("p1:8080;p2:8080") names the servers to try in turn when one
// can't be reached. Pure.
std::vector<std::string> proxies_for(std::string_view url, const proxy_settings& settings);

// Returns the address that a proxy script is asked about for `url`, as
// browsers ask it: without any "user:password@" and "#fragment", and for
// https only "https://host[:port]/", since the path and query of an
// encrypted request are no business of the network's script. Pure.
std::string script_question(std::string_view url);

}  // namespace kalvora::platform
