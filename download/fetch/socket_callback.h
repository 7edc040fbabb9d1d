// libcurl's socket callback: the sockets that the wait watches.
#pragma once

#include <curl/curl.h>

namespace kalvora {

// Called by libcurl whenever what it waits for on `socket` changes (`what`,
// CURL_POLL_*): hands it to the wait of the network_watch `user`. Returns 0;
// on failure keeps it in the watch and returns -1, which ends the transfers.
int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) noexcept;

}  // namespace kalvora
