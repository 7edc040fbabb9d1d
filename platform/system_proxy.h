// The proxy that the user's system settings name for a link.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/proxy_rules.h"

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

// Asks automatic configuration about one address.
using automatic_proxy = std::function<automatic_proxy_answer(const std::string& url)>;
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
  // The fixed settings and automatic configuration's answers put in, as
  // tests do where the network has no script.
  system_proxy(proxy_settings fixed, automatic_proxy automatic);
#endif
  ~system_proxy();
  system_proxy(const system_proxy&) = delete;
  system_proxy& operator=(const system_proxy&) = delete;

  // Returns the proxy for `url` as libcurl takes it, "" for a direct
  // connection, or nothing where the system keeps no proxy settings for
  // programs to read, as on Linux, where libcurl reads the proxy variables
  // itself. Automatic configuration that can't be had (no script found on
  // the network, none at its address) is given up for the rest of this
  // object's life, and the fixed settings answer instead; an answer that
  // fails for one address (the script's result, an address it can't take)
  // sends that address by the fixed settings and asks again for the next.
  std::optional<std::string> for_link(const std::string& url);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace kalvora::platform
