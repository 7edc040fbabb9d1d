/*
 * Runs the sink's tick inside libcurl's progress call, turning an exception into a stored failure
 * and an aborting return value.
 */
#include "download/fetch/progress_callback.h"

#include "download/fetch/transfer.h"

namespace kalvora {

int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto& state = *static_cast<transfer*>(user);
  try {
    state.sink.wait_tick();
    return 0;
  } catch (...) {
    state.failure = std::current_exception();
    return 1;
  }
}

}  // namespace kalvora
