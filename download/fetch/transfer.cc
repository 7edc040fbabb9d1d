/*
 * Reads two facts about a response from libcurl, each with a fallback for when it has none.
 */
#include "download/fetch/transfer.h"

#include "download/fetch/curl_checked.h"

namespace kalvora {

std::optional<std::uint64_t> announced_length(CURL* curl) {
  const curl_off_t length =
      get_info<curl_off_t>(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, "the body's length");
  // libcurl reports -1 for an unknown length, while 0 stays an announced empty body.
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

std::string effective_url(const transfer& state) {
  const char* address = get_info<char*>(state.curl, CURLINFO_EFFECTIVE_URL, "the final address");
  return address ? address : state.url;
}

}  // namespace kalvora
