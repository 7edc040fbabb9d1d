/*
 * Builds the exceptions thrown once a libcurl call has returned an error code.
 */
#include "download/fetch/curl_checked.h"

#include <stdexcept>

namespace kalvora {

void throw_refused_option(CURLoption option, CURLcode code) {
  const curl_easyoption* described = curl_easy_option_by_id(option);
  // libcurl's table holds names without the prefix ("URL" for CURLOPT_URL) and gives null for an
  // option it doesn't know, which is then named by its number.
  const std::string name =
      described ? std::string("CURLOPT_") + described->name : "number " + std::to_string(option);
  throw std::runtime_error("libcurl refused the option " + name + ": " + curl_easy_strerror(code));
}

void throw_curl_failure(const std::string& what, const std::string& reason) {
  throw std::runtime_error("libcurl could not " + what + ": " + reason);
}

void check_multi(CURLMcode code, const char* what) {
  if (code != CURLM_OK) throw_curl_failure(what, curl_multi_strerror(code));
}

}  // namespace kalvora
