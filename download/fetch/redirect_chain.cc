#include "download/fetch/redirect_chain.h"

#include <optional>
#include <string>

#include "download/fetch/curl_checked.h"
#include "download/fetch/download_messages.h"
#include "download/fetch/link_check.h"
#include "download/fetch/session_handle.h"
#include "download/fetch/transfer.h"
#include "download/fetch/transfer_loop.h"
#include "download/fetch/transfer_options.h"

namespace kalvora {
namespace {

// The address that the response just ended sends the client to, resolved
// against the address asked; nothing for a response that is no redirect.
// libcurl works it out without following it, and only once the response
// has ended.
std::optional<std::string> redirect_target(CURL* curl) {
  const char* target = get_info<char*>(curl, CURLINFO_REDIRECT_URL, "the redirect's address");
  if (!target) return std::nullopt;
  return std::string(target);
}

}  // namespace

CURLcode fetch_following_redirects(session_handle& session, transfer& state,
                                   const platform::keep_waiting& go_on) {
  std::string address = state.url;
  for (;;) {
    set_address(session, address, go_on);
    const CURLcode result = perform(session);
    if (result != CURLE_OK || state.failure) return result;
    std::optional<std::string> target = redirect_target(session.curl.get());
    if (!target) return result;
    if (state.redirects == most_redirects) {
      throw error_downloading_file(shown_link(state.url) +
                                   " could not be fetched: it redirects more than " +
                                   std::to_string(most_redirects) + " times");
    }
    check_redirect(state.url, *target);
    ++state.redirects;
    address = std::move(*target);
  }
}

}  // namespace kalvora
