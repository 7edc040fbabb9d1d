#include "download/fetch/transfer_loop.h"

#include "download/fetch/curl_checked.h"
#include "download/fetch/session_handle.h"

namespace kalvora {
namespace {

constexpr int wake_up_milliseconds = 100;

// Drives `multi` until its one transfer, `curl`, is done; returns its result.
CURLcode run_to_end(CURLM* multi, CURL* curl) {
  for (int running = 1; running > 0;) {
    check_multi(curl_multi_perform(multi, &running), "go on with the transfer");
    if (running > 0)
      check_multi(curl_multi_poll(multi, nullptr, 0, wake_up_milliseconds, nullptr),
                  "wait for the transfer");
  }
  int queued = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) return message->data.result;
  }
  // A transfer that ended without a word from libcurl broke off somewhere.
  return CURLE_RECV_ERROR;
}

}  // namespace

CURLcode perform(session_handle& session) {
  CURLM* multi = session.multi.get();
  CURL* curl = session.curl.get();
  check_multi(curl_multi_add_handle(multi, curl), "start a transfer");
  CURLcode result = CURLE_OK;
  try {
    result = run_to_end(multi, curl);
  } catch (...) {
    // The failure under way is the one to tell; the handle is taken out all
    // the same, so the next link can add it again.
    curl_multi_remove_handle(multi, curl);
    throw;
  }
  check_multi(curl_multi_remove_handle(multi, curl), "end a transfer");
  return result;
}

}  // namespace kalvora
