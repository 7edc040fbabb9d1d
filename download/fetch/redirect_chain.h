// Following a link's redirects one address at a time, each by its own route.
#pragma once

#include <curl/curl.h>

#include "platform/process/waiting.h"

namespace kalvora {

struct session_handle;
struct transfer;

// Redirect chains longer than a browser's limit are loops in practice.
inline constexpr unsigned most_redirects = 10;

// Fetches the link of `state` and each address that it redirects to, every
// one through the proxy that `session`'s settings name for that address
// (the user's bypass list and proxy script judge each host, so an intranet
// link that leads on to a public mirror leaves through the proxy; the
// script is asked while `go_on` says so; a hop that can't reach its proxy
// goes through the next that the settings name), and returns the result of
// the last transfer; `state.redirects` then counts the redirects followed.
// Throws error_downloading_file for more than most_redirects redirects or
// for one to an address that is no usable http or https address, what the
// body sink's wait_tick throws (a quiet server, an abandoned transfer), and
// std::runtime_error as perform does.
CURLcode fetch_following_redirects(session_handle& session, transfer& state,
                                   const platform::keep_waiting& go_on);

}  // namespace kalvora
