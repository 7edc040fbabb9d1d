// Running a transfer while the window that waits for it stays served.
#pragma once

#include <curl/curl.h>

#include <functional>

#include "platform/process/thread_wait.h"

namespace kalvora {

struct session_handle;

// Called while a transfer runs: before its first wait and each time a wait
// ends, also while nothing arrives. May end the transfer by throwing;
// returns the latest time at which it must be called again.
using transfer_tick = std::function<platform::thread_wait::clock::time_point()>;

// Runs the transfer set up on `session`'s handle to its end and returns its
// result. It waits in the session's wait, which watches libcurl's sockets
// and keeps its timer: the window's events, a socket's readiness, libcurl's
// time or `tick`'s end the wait, nothing else, so an idle transfer wakes
// the program only when one of them asks. Throws what `tick` throws, and
// std::runtime_error when the multi handle fails.
CURLcode perform(session_handle& session, const transfer_tick& tick);

}  // namespace kalvora
