#include "platform/network/system_proxy.h"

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

// WinHTTP's answer for `url` through `session`, from the script at the
// address `script`, signing in to the script's server as the logged-on
// user where `sign_in` says so.
automatic_proxy_answer ask_winhttp_once(HINTERNET session, const std::string& script,
                                        const std::string& url, bool sign_in) {
  const std::wstring link = wide_of(url);
  if (link.empty()) return {ERROR_WINHTTP_INVALID_URL, {}};
  const std::wstring script_address = wide_of(script);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = script_address.c_str();
  options.fAutoLogonIfChallenged = sign_in ? TRUE : FALSE;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session, link.c_str(), &options, &info)) return {GetLastError(), {}};
  const global_text servers(info.lpszProxy);
  const global_text bypass(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return {};
  return {0, {utf8_of(servers.get()), utf8_of(bypass.get())}};
}

// Where the network's DHCP server or DNS names the script ("wpad").
script_search_answer search_network() {
  wchar_t* found = nullptr;
  if (!WinHttpDetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A,
                                       &found))
    return {GetLastError(), {}};
  const global_text script(found);
  return {0, utf8_of(script.get())};
}

// The answers that mean there is no script at all: none found on the
// network (which takes seconds to find out, the common case), or none at
// its address. Any other failure concerns the address asked about.
bool no_script(unsigned long error) {
  return error == ERROR_WINHTTP_AUTODETECTION_FAILED ||
         error == ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT;
}

// The search and the script's answers come within a few seconds on a
// network that has a script; a question still unanswered after this is
// taken for a network without one. The window is served meanwhile.
constexpr std::chrono::seconds longest_automatic_wait{10};

}  // namespace

automatic_proxy_answer ask_signing_in_when_challenged(
    const std::function<automatic_proxy_answer(bool sign_in)>& ask) {
  // WinHTTP keeps the script and its compiled form between questions only
  // for those asked without the logon ("Autoproxy Cache"); with it, every
  // address would fetch and run the script anew.
  const automatic_proxy_answer answer = ask(false);
  if (answer.error != ERROR_WINHTTP_LOGIN_FAILURE) return answer;
  return ask(true);
}

struct system_proxy::state {
  proxy_settings fixed;
  // Its `ask` is empty once automatic configuration is given up, or where
  // there is none.
  automatic_configuration automatic;
  bool searched = false;
  // The scripts still to be had, the one asked first in front: the one
  // found on the network, then the one the settings name.
  std::vector<std::string> scripts;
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
  const bool search = config.fAutoDetect != FALSE;
  const std::string script = utf8_of(auto_config_url.get());
  if (!search && script.empty()) return;
  // The session only finds the script; the links themselves go through
  // libcurl. Shared with the questions, which may outlive this object.
  HINTERNET opened = WinHttpOpen(L"Kalvora", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
  if (!opened) return;
  const std::shared_ptr<void> session(opened, WinHttpCloseHandle);
  automatic_configuration& automatic = state_->automatic;
  if (search) automatic.find_script = search_network;
  automatic.script = script;
  automatic.ask = [session](const std::string& script, const std::string& url) {
    return ask_signing_in_when_challenged([&](bool sign_in) {
      return ask_winhttp_once(session.get(), script, url, sign_in);
    });
  };
  automatic.longest_wait = longest_automatic_wait;
}

system_proxy::system_proxy(proxy_settings fixed, automatic_configuration automatic)
    : state_(std::make_unique<state>()) {
  state_->fixed = std::move(fixed);
  state_->automatic = std::move(automatic);
}

system_proxy::~system_proxy() = default;

std::optional<std::vector<std::string>> system_proxy::for_link(const std::string& url,
                                                               const keep_waiting& go_on,
                                                               thread_wait& wait) {
  automatic_configuration& automatic = state_->automatic;
  std::vector<std::string>& scripts = state_->scripts;
  if (automatic.ask && !state_->searched) {
    state_->searched = true;
    // A script found on the network comes before the one the settings
    // name, as in browsers; the search is made once, for the first link.
    if (automatic.find_script) {
      const std::optional<script_search_answer> found =
          ask_in_background(automatic.find_script, go_on, automatic.longest_wait, wait);
      if (found && found->error == 0 && !found->script.empty()) scripts.push_back(found->script);
    }
    if (!automatic.script.empty() && (scripts.empty() || scripts.front() != automatic.script))
      scripts.push_back(automatic.script);
    if (scripts.empty()) automatic.ask = nullptr;
  }
  const std::string question = script_question(url);
  while (automatic.ask) {
    const std::optional<automatic_proxy_answer> answer = ask_in_background<automatic_proxy_answer>(
        [ask = automatic.ask, script = scripts.front(), question] { return ask(script, question); },
        go_on, automatic.longest_wait, wait);
    if (answer && answer->error == 0) return proxies_for(url, answer->proxy);
    // A slow answer, or one that fails for this address, sends this address
    // by the fixed settings; the script is asked again for the next.
    if (!answer || !no_script(answer->error)) break;
    scripts.erase(scripts.begin());
    if (scripts.empty()) automatic.ask = nullptr;
  }
  return proxies_for(url, state_->fixed);
}

#else

struct system_proxy::state {};

system_proxy::system_proxy() = default;
system_proxy::~system_proxy() = default;

std::optional<std::vector<std::string>> system_proxy::for_link(const std::string&,
                                                               const keep_waiting&, thread_wait&) {
  return std::nullopt;
}

#endif

}  // namespace kalvora::platform
