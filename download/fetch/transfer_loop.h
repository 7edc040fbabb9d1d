// Running a transfer while the window that waits for it stays served.
#pragma once

#include <curl/curl.h>

namespace kalvora {

struct session_handle;

// Runs the transfer set up on `session`'s handle to its end and returns its
// result. Through the multi handle, unlike curl_easy_perform, libcurl wakes
// up at least every 100 ms and calls the transfer-information callback, so a
// closed window ends the transfer well within a second. Throws
// std::runtime_error when the multi handle fails.
CURLcode perform(session_handle& session);

}  // namespace kalvora
