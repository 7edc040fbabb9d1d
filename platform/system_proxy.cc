#include "platform/system_proxy.h"

#include <algorithm>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

namespace kalvora::platform {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return result;
}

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
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return parts;
  parts.scheme = lower(url.substr(0, scheme_end));
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, std::min(authority.find_first_of("/\\?#"), authority.size()));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::size_t host_end = authority.find(':');
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t bracket = authority.find(']');
    host_end = bracket == std::string_view::npos ? authority.size() : bracket + 1;
  }
  host_end = std::min(host_end, authority.size());
  parts.host = lower(authority.substr(0, host_end));
  if (host_end < authority.size() && authority[host_end] == ':')
    parts.port = std::string(authority.substr(host_end + 1));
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
  std::string pattern = lower(entry);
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
    const std::string name = lower(entry);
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

std::string proxy_for(std::string_view url, const proxy_settings& settings) {
  const link_parts link = parts_of(url);
  if (link.scheme != "http" && link.scheme != "https") return "";
  if (bypassed(settings, link)) return "";
  std::string_view any_scheme;
  std::string_view socks;
  for (const std::string_view entry : entries_of(settings.servers)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (any_scheme.empty()) any_scheme = entry;
      continue;
    }
    const std::string scheme = lower(entry.substr(0, equals));
    const std::string_view server = entry.substr(equals + 1);
    if (server.empty()) continue;
    if (scheme == link.scheme) return as_curl_proxy(server, "http");
    if (scheme == "socks" && socks.empty()) socks = server;
  }
  if (!any_scheme.empty()) return as_curl_proxy(any_scheme, "http");
  // Windows' SOCKS setting is SOCKS version 4, for every scheme without a
  // proxy of its own; the proxy resolves no names for it.
  if (!socks.empty()) return as_curl_proxy(socks, "socks4");
  return "";
}

#ifdef _WIN32

namespace {

std::string utf8_of(const wchar_t* text) {
  if (!text || !*text) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr) != size)
    return {};
  result.resize(static_cast<std::size_t>(size - 1));
  return result;
}

std::wstring wide_of(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  if (size <= 0) return {};
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                          size) != size)
    return {};
  return result;
}

// WinHTTP hands its strings over in memory of GlobalAlloc's.
struct global_free {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};
using global_text = std::unique_ptr<wchar_t, global_free>;

struct internet_closer {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};

// WinHTTP's answer for `url` through `session`, which finds the script as
// `options` say.
automatic_proxy_answer ask_winhttp(void* session, const WINHTTP_AUTOPROXY_OPTIONS& options,
                                   const std::string& url) {
  const std::wstring link = wide_of(url);
  if (link.empty()) return {ERROR_WINHTTP_INVALID_URL, {}};
  WINHTTP_AUTOPROXY_OPTIONS asked = options;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session, link.c_str(), &asked, &info)) return {GetLastError(), {}};
  const global_text servers(info.lpszProxy);
  const global_text bypass(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return {};
  return {0, {utf8_of(servers.get()), utf8_of(bypass.get())}};
}

// The answers that mean there is no script at all: none found on the
// network (which takes seconds to find out, the common case), or none at
// its address. Any other failure concerns the address asked about.
bool no_script(unsigned long error) {
  return error == ERROR_WINHTTP_AUTODETECTION_FAILED ||
         error == ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT;
}

}  // namespace

struct system_proxy::state {
  proxy_settings fixed;
  bool auto_detect = false;
  std::wstring auto_config_url;
  std::unique_ptr<void, internet_closer> session;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  // Empty once automatic configuration is given up, or where there is none.
  automatic_proxy automatic;
};

system_proxy::system_proxy() : state_(std::make_unique<state>()) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  // Settings that can't be read are a direct connection, as for a user who
  // never set any.
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return;
  const global_text auto_config_url(config.lpszAutoConfigUrl);
  const global_text servers(config.lpszProxy);
  const global_text bypass(config.lpszProxyBypass);
  state_->fixed = {utf8_of(servers.get()), utf8_of(bypass.get())};
  state_->auto_detect = config.fAutoDetect != FALSE;
  if (auto_config_url) state_->auto_config_url = auto_config_url.get();
  if (!state_->auto_detect && state_->auto_config_url.empty()) return;
  // The session only finds the script; the links themselves go through
  // libcurl.
  state_->session.reset(WinHttpOpen(L"Kalvora", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!state_->session) return;
  WINHTTP_AUTOPROXY_OPTIONS& options = state_->options;
  if (state_->auto_detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!state_->auto_config_url.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = state_->auto_config_url.c_str();
  }
  // A script that asks for the user's logon is given it, as browsers do.
  options.fAutoLogonIfChallenged = TRUE;
  state_->automatic = [state = state_.get()](const std::string& url) {
    return ask_winhttp(state->session.get(), state->options, url);
  };
}

system_proxy::system_proxy(proxy_settings fixed, automatic_proxy automatic)
    : state_(std::make_unique<state>()) {
  state_->fixed = std::move(fixed);
  state_->automatic = std::move(automatic);
}

system_proxy::~system_proxy() = default;

std::optional<std::string> system_proxy::for_link(const std::string& url) {
  if (state_->automatic) {
    const automatic_proxy_answer answer = state_->automatic(url);
    // The script's answer is a list too ("a:8080;b:8080"); its first
    // server is the one a browser tries first.
    if (answer.error == 0) return proxy_for(url, answer.proxy);
    if (no_script(answer.error)) {
      state_->automatic = nullptr;
      state_->session.reset();
    }
  }
  return proxy_for(url, state_->fixed);
}

#else

struct system_proxy::state {};

system_proxy::system_proxy() = default;
system_proxy::~system_proxy() = default;

std::optional<std::string> system_proxy::for_link(const std::string&) { return std::nullopt; }

#endif

}  // namespace kalvora::platform
