// libcurl's transfer-information callback: the stall clock and the observer.
#pragma once

#include <curl/curl.h>

namespace kalvora {

// Called by libcurl while the transfer (`user`) runs, also while nothing
// arrives: lets the body sink write what waited, give up a quiet server and
// ask the observer. Returns 0 to go on; on failure keeps it in the transfer
// and returns 1, which aborts the transfer.
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept;

}  // namespace kalvora
