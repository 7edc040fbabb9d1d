// libcurl's handles that a download session keeps between links.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "platform/network/system_proxy.h"

namespace kalvora {

struct session_handle {
  // The multi handle keeps the connections and TLS sessions between links.
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi{nullptr, &curl_multi_cleanup};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{nullptr, &curl_easy_cleanup};
  char error_buffer[CURL_ERROR_SIZE] = {};
  // The user's proxy settings, read once for the run through the system
  // the session was handed.
  std::unique_ptr<platform::system_proxy> proxy;
};

}  // namespace kalvora
