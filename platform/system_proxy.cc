#include "platform/system_proxy.h"

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

namespace kalvora::platform {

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
