// libcurl calls whose failure throws, naming what was asked of libcurl.
#pragma once

#include <curl/curl.h>

#include <string>

namespace kalvora {

// Throws std::runtime_error "libcurl refused the option CURLOPT_{name}: {reason}".
[[noreturn]] void throw_refused_option(CURLoption option, CURLcode code);

// Throws std::runtime_error "libcurl could not {what}: {reason}".
[[noreturn]] void throw_curl_failure(const std::string& what, const std::string& reason);

// Sets `option` of `curl` to `value`; throws as throw_refused_option.
template <typename value_type>
void set_option(CURL* curl, CURLoption option, value_type value) {
  if (const CURLcode code = curl_easy_setopt(curl, option, value); code != CURLE_OK)
    throw_refused_option(option, code);
}

// Sets `option` of the multi handle `multi` to `value`; throws as
// throw_curl_failure, "libcurl could not take the option {what}: {reason}".
template <typename value_type>
void set_multi_option(CURLM* multi, CURLMoption option, value_type value, const char* what) {
  if (const CURLMcode code = curl_multi_setopt(multi, option, value); code != CURLM_OK)
    throw_curl_failure(std::string("take the option ") + what, curl_multi_strerror(code));
}

// Returns the information `info` of `curl`; throws as throw_curl_failure,
// "libcurl could not tell {what}: {reason}".
template <typename value_type>
value_type get_info(CURL* curl, CURLINFO info, const char* what) {
  value_type value{};
  if (const CURLcode code = curl_easy_getinfo(curl, info, &value); code != CURLE_OK)
    throw_curl_failure(std::string("tell ") + what, curl_easy_strerror(code));
  return value;
}

// Throws as throw_curl_failure, "libcurl could not {what}: {reason}", unless
// `code` is CURLM_OK.
void check_multi(CURLMcode code, const char* what);

}  // namespace kalvora
