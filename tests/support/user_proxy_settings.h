// The current user's proxy settings as Windows keeps them, set by a test
// for a moment and put back afterwards.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

namespace kalvora::testing {

// Returns the settings value of Windows' proxy dialog, which WinHTTP reads:
// the fixed proxy `servers` ("127.0.0.1:3128") with its `bypass` list, or a
// direct connection when `servers` is empty.
std::vector<unsigned char> connection_settings(const std::string& servers,
                                               const std::string& bypass);

// Keeps the user's settings as they were when it was made and restores them
// however the test ends.
class user_proxy_settings {
 public:
  user_proxy_settings();
  ~user_proxy_settings();
  user_proxy_settings(const user_proxy_settings&) = delete;
  user_proxy_settings& operator=(const user_proxy_settings&) = delete;

  // Returns whether `bytes` (from connection_settings) became the settings.
  bool set(const std::vector<unsigned char>& bytes);

 private:
  HKEY key_ = nullptr;
  bool had_value_ = false;
  std::vector<unsigned char> saved_;
};

}  // namespace kalvora::testing
#endif
