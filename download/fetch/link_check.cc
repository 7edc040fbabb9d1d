#include "download/fetch/link_check.h"

#include <curl/curl.h>

#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "download/fetch/download_messages.h"
#include "platform/text/ascii_case.h"

namespace kalvora {
namespace {

// What an address's scheme is, or why it is no usable address.
struct scheme_reading {
  std::string scheme;
  // libcurl's reason; empty for an address it parses.
  std::string problem;
};

using parsed_address = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

parsed_address new_parsed_address() {
  parsed_address parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) throw std::bad_alloc();
  return parsed;
}

// The scheme of the address that `parsed` holds.
scheme_reading scheme_in(CURLU* parsed) {
  char* scheme_text = nullptr;
  const CURLUcode result = curl_url_get(parsed, CURLUPART_SCHEME, &scheme_text, 0);
  const std::unique_ptr<char, decltype(&curl_free)> scheme(scheme_text, &curl_free);
  if (result == CURLUE_NO_SCHEME) return {};
  if (result != CURLUE_OK) return {{}, curl_url_strerror(result)};
  return {scheme.get(), {}};
}

// libcurl would guess a scheme for a link that has none, so the scheme is
// read from the parsed address and judged here.
scheme_reading scheme_of(const std::string& url) {
  const parsed_address parsed = new_parsed_address();
  if (const CURLUcode result =
          curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
      result != CURLUE_OK) {
    return {{}, curl_url_strerror(result)};
  }
  return scheme_in(parsed.get());
}

bool fetched(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// A part of the address that `parsed` holds, or nothing where it has none.
std::optional<std::string> part_of(CURLU* parsed, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  const CURLUcode result = curl_url_get(parsed, part, &text, flags);
  const std::unique_ptr<char, decltype(&curl_free)> owned(text, &curl_free);
  if (result != CURLUE_OK || !owned) return std::nullopt;
  return std::string(owned.get());
}

// The scheme, host and port (the scheme's own where none is written) by
// which libcurl judges whether a redirect stays with the link's server.
bool same_server(CURLU* first, CURLU* second) {
  for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    const std::optional<std::string> a = part_of(first, part, CURLU_DEFAULT_PORT);
    const std::optional<std::string> b = part_of(second, part, CURLU_DEFAULT_PORT);
    if (!a || !b || !platform::equal_ignoring_ascii_case(*a, *b)) return false;
  }
  return true;
}

// libcurl, following redirects itself, sent the link's user name and
// password on to its own server and to no other; a redirect that names no
// user of its own keeps them there likewise, so a download behind a
// sign-in doesn't end with 401 at the real address.
void keep_sign_in_on_same_server(CURLU* target, const std::string& url) {
  if (part_of(target, CURLUPART_USER)) return;
  const parsed_address link = new_parsed_address();
  if (curl_url_set(link.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return;
  const std::optional<std::string> user = part_of(link.get(), CURLUPART_USER);
  if (!user || !same_server(link.get(), target)) return;
  // Both as written in the link, percent-encoding and all.
  if (curl_url_set(target, CURLUPART_USER, user->c_str(), 0) != CURLUE_OK)
    throw std::bad_alloc();
  if (const std::optional<std::string> password = part_of(link.get(), CURLUPART_PASSWORD)) {
    if (curl_url_set(target, CURLUPART_PASSWORD, password->c_str(), 0) != CURLUE_OK)
      throw std::bad_alloc();
  }
}

}  // namespace

link_pin check_link(const std::string& url) {
  if (url.empty()) throw error_downloading_file("the link is empty");
  if (url.find('\0') != std::string::npos)
    throw error_downloading_file("the link " + shown_link(url) + " holds a NUL character");
  const scheme_reading reading = scheme_of(url);
  if (!reading.problem.empty())
    throw error_downloading_file(shown_link(url) + " is not a usable address: " + reading.problem);
  if (!fetched(reading.scheme)) {
    throw error_downloading_file("the scheme '" + reading.scheme + "' of " + shown_link(url) +
                                 " is not allowed: only http and https are");
  }
  link_pin pin = pin_of(url);
  if (pin.present && pin.sha256.empty()) {
    throw error_downloading_file("the pin in " + shown_link(url) +
                                 " is not a SHA-256 (64 hexadecimal digits)");
  }
  return pin;
}

std::string redirect_target(const std::string& url, const std::string& address,
                            const std::string& location) {
  const auto refused = [&](const std::string& target, const std::string& why) {
    return error_downloading_file(shown_link(url) + " could not be fetched: it redirects to " +
                                  shown_link(target) + why);
  };
  const parsed_address parsed = new_parsed_address();
  // Resolved against the address that answered, as libcurl itself follows
  // a redirect: a relative address, and blanks and other bytes that an
  // address can't hold, percent-encoded, as browsers take them.
  CURLUcode result = curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), 0);
  if (result == CURLUE_OK) {
    result = curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(),
                          CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME);
  }
  if (result == CURLUE_OK) keep_sign_in_on_same_server(parsed.get(), url);
  char* text = nullptr;
  if (result == CURLUE_OK) result = curl_url_get(parsed.get(), CURLUPART_URL, &text, 0);
  const std::unique_ptr<char, decltype(&curl_free)> target(text, &curl_free);
  if (result != CURLUE_OK)
    throw refused(location, std::string(", which is not a usable address: ") +
                                curl_url_strerror(result));
  // A server may send the client anywhere, a file on the user's own disk
  // included; only what a link itself may name is fetched.
  if (!fetched(scheme_in(parsed.get()).scheme))
    throw refused(target.get(), ", and only http and https addresses are fetched");
  return target.get();
}

}  // namespace kalvora
