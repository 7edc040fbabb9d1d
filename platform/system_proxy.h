// The proxy that the user's system settings name for a link.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/proxy_rules.h"

namespace kalvora::platform {

// The current user's proxy settings, read once when it is made, and the
// proxy they name for each link.
class system_proxy {
 public:
  // Reads the settings (on Windows as WinHTTP reads them: a fixed proxy
  // with its bypass list, and automatic configuration, found on the network
  // or at a script's address); settings that can't be read count as none.
  system_proxy();
  ~system_proxy();
  system_proxy(const system_proxy&) = delete;
  system_proxy& operator=(const system_proxy&) = delete;

  // Returns the proxy for `url` as libcurl takes it, "" for a direct
  // connection, or nothing where the system keeps no proxy settings for
  // programs to read, as on Linux, where libcurl reads the proxy variables
  // itself. Automatic configuration that can't be had (no script found on
  // the network) is given up for the rest of this object's life, and the
  // fixed settings answer instead.
  std::optional<std::string> for_link(const std::string& url);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace kalvora::platform
