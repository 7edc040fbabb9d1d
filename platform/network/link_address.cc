#include "platform/network/link_address.h"

#include <curl/curl.h>

#include <memory>

namespace kalvora::platform {
namespace {

using parsed_address = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The flags that the transfer's own parsing of CURLOPT_URL comes down to for
// a link with its scheme: any scheme is read, so that it can be refused by
// name afterwards.
constexpr unsigned transfer_flags = CURLU_NON_SUPPORT_SCHEME;

std::optional<std::string> part_of(CURLU* parsed, CURLUPart part) {
  char* text = nullptr;
  const CURLUcode result = curl_url_get(parsed, part, &text, 0);
  const std::unique_ptr<char, decltype(&curl_free)> owned(text, &curl_free);
  if (result != CURLUE_OK || !owned) return std::nullopt;
  return std::string(owned.get());
}

}  // namespace

std::optional<link_address> read_link_address(std::string_view url) {
  parsed_address parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) return std::nullopt;
  if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), transfer_flags) !=
      CURLUE_OK)
    return std::nullopt;
  link_address address;
  std::optional<std::string> scheme = part_of(parsed.get(), CURLUPART_SCHEME);
  std::optional<std::string> host = part_of(parsed.get(), CURLUPART_HOST);
  std::optional<std::string> path = part_of(parsed.get(), CURLUPART_PATH);
  if (!scheme || !host || !path) return std::nullopt;
  address.scheme = std::move(*scheme);
  address.host = std::move(*host);
  address.path = std::move(*path);
  address.port = part_of(parsed.get(), CURLUPART_PORT).value_or("");
  address.query = part_of(parsed.get(), CURLUPART_QUERY);
  address.fragment = part_of(parsed.get(), CURLUPART_FRAGMENT);
  address.has_user_info = part_of(parsed.get(), CURLUPART_USER).has_value() ||
                          part_of(parsed.get(), CURLUPART_PASSWORD).has_value();
  if (!address.has_user_info) {
    address.without_user_info = std::string(url);
    return address;
  }
  if (curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_OPTIONS, nullptr, 0) != CURLUE_OK)
    return std::nullopt;
  std::optional<std::string> rest = part_of(parsed.get(), CURLUPART_URL);
  if (!rest) return std::nullopt;
  address.without_user_info = std::move(*rest);
  return address;
}

}  // namespace kalvora::platform
