#include "download/fetch/redirect_chain.h"

#include <string>
#include <vector>

#include "download/fetch/curl_checked.h"
#include "download/fetch/download_messages.h"
#include "download/fetch/link_check.h"
#include "download/fetch/session_handle.h"
#include "download/fetch/response_meaning.h"
#include "download/fetch/target_file.h"
#include "download/fetch/transfer.h"
#include "download/fetch/transfer_loop.h"
#include "download/fetch/transfer_options.h"

namespace kalvora {
namespace {

// A response that sends the client on: a 3xx status with a Location, as
// libcurl itself would follow it.
bool redirects(const transfer& state) {
  const long status = get_info<long>(state.curl, CURLINFO_RESPONSE_CODE, "the response status");
  return meaning_of(status, !state.location.empty()) == response_meaning::redirect;
}

// A hop whose proxy could not be reached (refused, no such name), so that
// nothing of the response came yet: another of the answer's proxies may
// carry it.
bool proxy_unreached(CURLcode result, const transfer& state) {
  if (result != CURLE_COULDNT_CONNECT && result != CURLE_COULDNT_RESOLVE_PROXY) return false;
  return get_info<long>(state.curl, CURLINFO_HEADER_SIZE, "the size of the headers received") == 0;
}

}  // namespace

CURLcode fetch_following_redirects(session_handle& session, transfer& state,
                                   const platform::keep_waiting& go_on) {
  const transfer_tick tick = [&state] {
    state.sink.wait_tick();
    return state.sink.next_tick();
  };
  std::string address = state.url;
  for (;;) {
    const std::vector<std::string> other_proxies = set_address(session, address, go_on);
    CURLcode result = perform(session, tick);
    // As browsers go down a script's list: each proxy once for this hop, a
    // failover within the one request rather than a retry of the download.
    for (const std::string& proxy : other_proxies) {
      if (state.failure || !proxy_unreached(result, state)) break;
      use_proxy(session, proxy);
      result = perform(session, tick);
    }
    if (result != CURLE_OK || state.failure) return result;
    if (!redirects(state)) return result;
    if (state.redirects == most_redirects) {
      throw error_downloading_file(shown_link(state.url) +
                                   " could not be fetched: it redirects more than " +
                                   std::to_string(most_redirects) + " times");
    }
    address = redirect_target(state.url, address, state.location,
                              [&state] { return fate_of_target(state); });
    ++state.redirects;
  }
}

}  // namespace kalvora
