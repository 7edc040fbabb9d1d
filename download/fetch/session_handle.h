// libcurl's handles that a download session keeps between links.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "download/fetch/network_watch.h"
#include "platform/network/system_proxy.h"
#include "platform/process/thread_wait.h"

namespace kalvora {

struct session_handle {
  // The session's own plain wait, where none was handed in; the watch points
  // at the one in use. Both come before the handles, so that they outlive
  // them: libcurl may still tell of a socket as the multi handle goes.
  std::unique_ptr<platform::thread_wait> own_wait;
  network_watch watch;
  // The multi handle keeps the connections and TLS sessions between links.
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi{nullptr, &curl_multi_cleanup};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{nullptr, &curl_easy_cleanup};
  char error_buffer[CURL_ERROR_SIZE] = {};
  // The user's proxy settings, read once for the run through the system
  // the session was handed.
  std::unique_ptr<platform::system_proxy> proxy;
};

}  // namespace kalvora
