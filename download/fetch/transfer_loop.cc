#include "download/fetch/transfer_loop.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "download/fetch/curl_checked.h"
#include "download/fetch/session_handle.h"

namespace kalvora {
namespace {

int curl_events(unsigned events) {
  int bits = 0;
  if (events & platform::socket_readable) bits |= CURL_CSELECT_IN;
  if (events & platform::socket_writable) bits |= CURL_CSELECT_OUT;
  return bits;
}

// Tells libcurl that `socket` is ready for `events`, or that its time has
// come (CURL_SOCKET_TIMEOUT); returns how many transfers still run.
int act(session_handle& session, curl_socket_t socket, int events) {
  int running = 0;
  const CURLMcode code = curl_multi_socket_action(session.multi.get(), socket, events, &running);
  if (session.watch.failure) std::rethrow_exception(std::exchange(session.watch.failure, nullptr));
  check_multi(code, "go on with the transfer");
  return running;
}

// The result of `curl`'s transfer, once libcurl says that it is done.
std::optional<CURLcode> result_of(CURLM* multi, CURL* curl) {
  int queued = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) return message->data.result;
  }
  return std::nullopt;
}

CURLcode run_to_end(session_handle& session, const transfer_tick& tick) {
  network_watch& watch = session.watch;
  platform::thread_wait& wait = *watch.wait;
  int running = 1;
  for (;;) {
    if (watch.timer && wait.now() >= *watch.timer) {
      watch.timer.reset();
      running = act(session, CURL_SOCKET_TIMEOUT, 0);
    }
    if (const std::optional<CURLcode> result = result_of(session.multi.get(), session.curl.get()))
      return *result;
    // A transfer that ended without a word from libcurl broke off somewhere.
    if (running == 0) return CURLE_RECV_ERROR;
    platform::thread_wait::clock::time_point until = tick();
    if (watch.timer) until = std::min(until, *watch.timer);
    for (const platform::ready_socket& ready : wait.wait_until(until))
      running = act(session, static_cast<curl_socket_t>(ready.socket), curl_events(ready.events));
  }
}

}  // namespace

CURLcode perform(session_handle& session, const transfer_tick& tick) {
  CURLM* multi = session.multi.get();
  CURL* curl = session.curl.get();
  check_multi(curl_multi_add_handle(multi, curl), "start a transfer");
  CURLcode result = CURLE_OK;
  try {
    result = run_to_end(session, tick);
  } catch (...) {
    // The failure under way is the one to tell; the handle is taken out all
    // the same, so the next link can add it again.
    curl_multi_remove_handle(multi, curl);
    session.watch.failure = nullptr;
    throw;
  }
  check_multi(curl_multi_remove_handle(multi, curl), "end a transfer");
  return result;
}

}  // namespace kalvora
