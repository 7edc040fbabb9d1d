#include "platform/network/link_address.h"

#include <curl/curl.h>

#include <memory>
#include <new>

#include "platform/text/ascii_case.h"

namespace kalvora::platform {
namespace {

using parsed_address = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The flags that the transfer's own parsing of CURLOPT_URL comes down to for
// a link with its scheme: any scheme is read, so that it can be refused by
// name afterwards.
constexpr unsigned transfer_flags = CURLU_NON_SUPPORT_SCHEME;

// What libcurl applies to a Location when it follows a redirect itself.
constexpr unsigned location_flags = CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME;

parsed_address new_parsed_address() {
  parsed_address parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) throw std::bad_alloc();
  return parsed;
}

// Only running out of memory makes libcurl refuse a part it parsed itself.
void set_part(CURLU* parsed, CURLUPart part, const char* text) {
  if (curl_url_set(parsed, part, text, 0) != CURLUE_OK) throw std::bad_alloc();
}

std::optional<std::string> part_of(CURLU* parsed, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  const CURLUcode result = curl_url_get(parsed, part, &text, flags);
  const std::unique_ptr<char, decltype(&curl_free)> owned(text, &curl_free);
  if (result != CURLUE_OK || !owned) return std::nullopt;
  return std::string(owned.get());
}

link_address parts_of(CURLU* parsed, std::string_view url) {
  link_address address;
  address.scheme = part_of(parsed, CURLUPART_SCHEME).value_or("");
  address.host = part_of(parsed, CURLUPART_HOST).value_or("");
  address.path = part_of(parsed, CURLUPART_PATH).value_or("/");
  address.port = part_of(parsed, CURLUPART_PORT).value_or("");
  address.query = part_of(parsed, CURLUPART_QUERY);
  address.fragment = part_of(parsed, CURLUPART_FRAGMENT);
  address.password = part_of(parsed, CURLUPART_PASSWORD);
  address.has_user_info = part_of(parsed, CURLUPART_USER).has_value() || address.password;
  if (!address.has_user_info) {
    address.without_user_info = std::string(url);
    return address;
  }
  set_part(parsed, CURLUPART_USER, nullptr);
  set_part(parsed, CURLUPART_PASSWORD, nullptr);
  set_part(parsed, CURLUPART_OPTIONS, nullptr);
  address.without_user_info = part_of(parsed, CURLUPART_URL).value_or("");
  return address;
}

// The scheme, host and port (the scheme's own where none is written) by
// which libcurl judges whether a redirect stays with the link's server.
bool same_server(CURLU* first, CURLU* second) {
  for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    const std::optional<std::string> a = part_of(first, part, CURLU_DEFAULT_PORT);
    const std::optional<std::string> b = part_of(second, part, CURLU_DEFAULT_PORT);
    if (!a || !b || !equal_ignoring_ascii_case(*a, *b)) return false;
  }
  return true;
}

// A redirect that names no user of its own keeps the link's on the link's
// own server, so that a download behind a sign-in doesn't end with 401 at
// the real address.
void keep_sign_in_on_same_server(CURLU* target, std::string_view link) {
  if (part_of(target, CURLUPART_USER)) return;
  const parsed_address parsed = new_parsed_address();
  if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(link).c_str(), transfer_flags) !=
      CURLUE_OK)
    return;
  const std::optional<std::string> user = part_of(parsed.get(), CURLUPART_USER);
  if (!user || !same_server(parsed.get(), target)) return;
  // Both as written in the link, percent-encoding and all.
  set_part(target, CURLUPART_USER, user->c_str());
  if (const std::optional<std::string> password = part_of(parsed.get(), CURLUPART_PASSWORD))
    set_part(target, CURLUPART_PASSWORD, password->c_str());
}

}  // namespace

address_reading read_address(std::string_view url) {
  const parsed_address parsed = new_parsed_address();
  if (const CURLUcode result =
          curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), transfer_flags);
      result != CURLUE_OK)
    return {std::nullopt, curl_url_strerror(result)};
  return {parts_of(parsed.get(), url), {}};
}

std::optional<link_address> read_link_address(std::string_view url) {
  std::optional<link_address> address = read_address(url).address;
  // A file: address names no host, and nothing is fetched from it.
  if (address && address->host.empty()) return std::nullopt;
  return address;
}

redirect_reading read_redirect(std::string_view link, std::string_view answered,
                               std::string_view location) {
  const parsed_address parsed = new_parsed_address();
  CURLUcode result =
      curl_url_set(parsed.get(), CURLUPART_URL, std::string(answered).c_str(), transfer_flags);
  if (result == CURLUE_OK) {
    result =
        curl_url_set(parsed.get(), CURLUPART_URL, std::string(location).c_str(), location_flags);
  }
  if (result != CURLUE_OK) return {{}, {}, curl_url_strerror(result)};
  keep_sign_in_on_same_server(parsed.get(), link);
  char* text = nullptr;
  result = curl_url_get(parsed.get(), CURLUPART_URL, &text, 0);
  const std::unique_ptr<char, decltype(&curl_free)> target(text, &curl_free);
  if (result != CURLUE_OK || !target) return {{}, {}, curl_url_strerror(result)};
  return {target.get(), part_of(parsed.get(), CURLUPART_SCHEME).value_or(""), {}};
}

}  // namespace kalvora::platform
