#include "download/fetch/redirect_chain.h"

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

// A response that sends the client on: a 3xx status with a Location, as
// libcurl itself would follow it.
bool redirects(const transfer& state) {
  const long status = get_info<long>(state.curl, CURLINFO_RESPONSE_CODE, "the response status");
  return status >= 300 && status <= 399 && !state.location.empty();
}

}  // namespace

CURLcode fetch_following_redirects(session_handle& session, transfer& state,
                                   const platform::keep_waiting& go_on) {
  std::string address = state.url;
  for (;;) {
    set_address(session, address, go_on);
    const CURLcode result = perform(session);
    if (result != CURLE_OK || state.failure) return result;
    if (!redirects(state)) return result;
    if (state.redirects == most_redirects) {
      throw error_downloading_file(shown_link(state.url) +
                                   " could not be fetched: it redirects more than " +
                                   std::to_string(most_redirects) + " times");
    }
    address = redirect_target(state.url, address, state.location);
    ++state.redirects;
  }
}

}  // namespace kalvora
