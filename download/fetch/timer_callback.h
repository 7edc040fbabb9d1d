// libcurl's timer callback: when the transfer loop must tell libcurl that
// its time has come.
#pragma once

#include <curl/curl.h>

namespace kalvora {

// Called by libcurl whenever its timer changes: `timeout_ms` from now, or
// none for -1, kept in the network_watch `user`. Returns 0; on failure
// keeps it in the watch and returns -1, which ends the transfers.
int on_timer(CURLM*, long timeout_ms, void* user) noexcept;

}  // namespace kalvora
