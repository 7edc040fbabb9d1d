/*
 * Translates what libcurl wants from a socket into the wait's event bits and registers it there,
 * holding any exception in the shared watch.
 */
#include "download/fetch/socket_callback.h"

#include "download/fetch/network_watch.h"

namespace kalvora {
namespace {

unsigned events_of(int what) {
  switch (what) {
    case CURL_POLL_IN:
      return platform::socket_readable;
    case CURL_POLL_OUT:
      return platform::socket_writable;
    case CURL_POLL_INOUT:
      return platform::socket_readable | platform::socket_writable;
    default:
      // CURL_POLL_REMOVE, and CURL_POLL_NONE for a socket libcurl keeps idle.
      return 0;
  }
}

}  // namespace

int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) noexcept {
  auto& watch = *static_cast<network_watch*>(user);
  try {
    // Removal passes through here too, as 0 events, so the wait hears of each change libcurl
    // reports.
    watch.wait->watch(static_cast<platform::socket_number>(socket), events_of(what));
    return 0;
  } catch (...) {
    watch.failure = std::current_exception();
    return -1;
  }
}

}  // namespace kalvora
