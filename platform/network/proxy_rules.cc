#include "platform/network/proxy_rules.h"

#include "platform/network/link_address.h"
#include "platform/text/ascii_case.h"

#include <algorithm>
#include <vector>

namespace kalvora::platform {
namespace {

// The lists separate their entries by ';', and people type blanks and
// commas too.
std::vector<std::string_view> entries_of(std::string_view list) {
  std::vector<std::string_view> entries;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find_first_of("; ,\t\r\n"), list.size());
    if (end > 0) entries.push_back(list.substr(0, end));
    list.remove_prefix(end < list.size() ? end + 1 : end);
  }
  return entries;
}

struct link_parts {
  std::string scheme;
  std::string host;
  std::string port;
};

link_parts parts_of(std::string_view url) {
  link_parts parts;
  const std::optional<link_address> address = read_link_address(url);
  if (!address) return parts;
  parts.scheme = address->scheme;
  parts.host = ascii_lower(address->host);
  parts.port = address->port;
  if (parts.port.empty()) parts.port = parts.scheme == "https" ? "443" : "80";
  return parts;
}

bool is_loopback(const std::string& host) {
  if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]") return true;
  return host.starts_with("127.") &&
         std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// '*' stands for any run of characters, as in the Internet Settings.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool bypass_names(std::string_view entry, const link_parts& link) {
  std::string pattern = ascii_lower(entry);
  if (const std::size_t scheme_end = pattern.find("://"); scheme_end != std::string::npos) {
    if (pattern.substr(0, scheme_end) != link.scheme) return false;
    pattern.erase(0, scheme_end + 3);
  }
  // A port follows the last ':', outside an IPv6 address's brackets.
  const std::size_t colon = pattern.rfind(':');
  const std::size_t bracket = pattern.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket) &&
      pattern.find(':') == colon) {
    if (!wildcard_match(pattern.substr(colon + 1), link.port)) return false;
    pattern.erase(colon);
  }
  return wildcard_match(pattern, link.host);
}

bool bypassed(const proxy_settings& settings, const link_parts& link) {
  bool loopback_bypassed = true;
  for (const std::string_view entry : entries_of(settings.bypass)) {
    const std::string name = ascii_lower(entry);
    if (name == "<-loopback>") {
      loopback_bypassed = false;
    } else if (name == "<local>") {
      // A host name without a dot is one of the local network's.
      if (link.host.find('.') == std::string::npos && link.host.find(':') == std::string::npos)
        return true;
    } else if (bypass_names(entry, link)) {
      return true;
    }
  }
  return loopback_bypassed && is_loopback(link.host);
}

std::string as_curl_proxy(std::string_view server, std::string_view default_scheme) {
  if (server.find("://") != std::string_view::npos) return std::string(server);
  return std::string(default_scheme) + "://" + std::string(server);
}

}  // namespace

std::vector<std::string> proxies_for(std::string_view url, const proxy_settings& settings) {
  const link_parts link = parts_of(url);
  if (link.scheme != "http" && link.scheme != "https") return {};
  if (bypassed(settings, link)) return {};
  std::vector<std::string> own_scheme;
  std::vector<std::string> any_scheme;
  std::vector<std::string> socks;
  for (const std::string_view entry : entries_of(settings.servers)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      any_scheme.push_back(as_curl_proxy(entry, "http"));
      continue;
    }
    const std::string scheme = ascii_lower(entry.substr(0, equals));
    const std::string_view server = entry.substr(equals + 1);
    if (server.empty()) continue;
    if (scheme == link.scheme) own_scheme.push_back(as_curl_proxy(server, "http"));
    // Windows' SOCKS setting is SOCKS version 4, for every scheme without a
    // proxy of its own; the proxy resolves no names for it.
    if (scheme == "socks") socks.push_back(as_curl_proxy(server, "socks4"));
  }
  if (!own_scheme.empty()) return own_scheme;
  if (!any_scheme.empty()) return any_scheme;
  return socks;
}

std::string proxy_for(std::string_view url, const proxy_settings& settings) {
  const std::vector<std::string> proxies = proxies_for(url, settings);
  return proxies.empty() ? "" : proxies.front();
}

std::string script_question(std::string_view url) {
  const std::optional<link_address> address = read_link_address(url);
  if (!address) return std::string(url);
  std::string question = address->scheme + "://" + address->host;
  if (!address->port.empty()) question += ":" + address->port;
  if (address->scheme == "https") return question + "/";
  return question + address->path + (address->query ? "?" + *address->query : "");
}

}  // namespace kalvora::platform
