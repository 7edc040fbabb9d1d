// The proxy that the user's system settings name for a link.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network/proxy_rules.h"
#include "platform/process/waiting.h"

namespace kalvora::platform {

#ifdef _WIN32
// What automatic configuration (WinHttpGetProxyForUrl) answers for one
// address.
struct automatic_proxy_answer {
  // 0, or the GetLastError code of a question that failed.
  unsigned long error = 0;
  // The script's proxies and bypass list; no servers for a direct
  // connection.
  proxy_settings proxy;
};

// What the search for a proxy script on the network
// (WinHttpDetectAutoProxyConfigUrl) answers.
struct script_search_answer {
  // 0, or the GetLastError code of a search that failed.
  unsigned long error = 0;
  // The script's address, once found.
  std::string script;
};

// Automatic configuration as the user's settings ask for it; tests put in
// answers of their own. Each question may take seconds (the search goes
// through DHCP and DNS, the script is fetched over the network), so each is
// asked on a thread of its own, which may outlive the system_proxy: the
// functions hold by value whatever they use.
struct automatic_configuration {
  // Searches the network for the script; empty where the settings don't ask
  // for that.
  std::function<script_search_answer()> find_script;
  // The script's address that the settings name; empty for none.
  std::string script;
  // Asks the script at the address `script` about `url`.
  std::function<automatic_proxy_answer(const std::string& script, const std::string& url)> ask;
  // How long each question is waited for before automatic configuration
  // is given up.
  std::chrono::milliseconds longest_wait{};
};

// Asks `ask` first without the logged-on user's sign-in, and again with it
// only where the script's server refused the first question
// (ERROR_WINHTTP_LOGIN_FAILURE), as Windows' own programs ask WinHTTP: it
// keeps the script cached only for questions asked without it.
automatic_proxy_answer ask_signing_in_when_challenged(
    const std::function<automatic_proxy_answer(bool sign_in)>& ask);
#endif

// The current user's proxy settings, read once when it is made, and the
// proxy they name for each link.
class system_proxy {
 public:
  // Reads the settings (on Windows as WinHTTP reads them: a fixed proxy
  // with its bypass list, and automatic configuration, found on the network
  // or at a script's address); settings that can't be read count as none.
  system_proxy();
#ifdef _WIN32
  // The fixed settings and automatic configuration put in, as tests do
  // where the network has no script.
  system_proxy(proxy_settings fixed, automatic_configuration automatic);
#endif
  ~system_proxy();
  system_proxy(const system_proxy&) = delete;
  system_proxy& operator=(const system_proxy&) = delete;

  // Returns the proxies for `url` as libcurl takes them, in the order they
  // are tried, none for a direct connection, or nothing where the system
  // keeps no proxy settings for programs to read, as on Linux, where
  // libcurl reads the proxy variables itself. Automatic configuration is
  // asked while `go_on` says so, waiting in `wait`, which its answers and
  // the window's events wake, and asked at most a few seconds, about
  // `url` as script_question gives it; the script is searched for on the
  // network once in this object's life, at the first question. A script
  // found there that can't be fetched gives way to the one the settings
  // name. Where no script can be had (none found and none named, or none of
  // them at its address; the search not answered in time) automatic
  // configuration is given up for the rest of this object's life, and the
  // fixed settings answer instead; an answer that is slow or fails for one
  // address (the script's result, an address it can't take) sends that
  // address by the fixed settings and asks again for the next.
  std::optional<std::vector<std::string>> for_link(const std::string& url,
                                                   const keep_waiting& go_on, thread_wait& wait);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace kalvora::platform
