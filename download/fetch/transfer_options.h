// The options of a session's handle, and those of each transfer on it.
#pragma once

#include <string>
#include <vector>

#include "download/fetch/download_options.h"
#include "download/fetch/transfer.h"
#include "platform/process/waiting.h"

namespace kalvora {

struct session_handle;

// Sets up `session`'s handles for every link of the session: http and https
// only, the block size, certificate checks (against `options`'
// authority if it names one), the callbacks, and the multi handle's sockets
// and timer in the session's wait. Throws std::runtime_error
// naming an option that libcurl refuses.
void set_session_options(session_handle& session, const download_options& options);

// Points the callbacks of `session`'s handle at `state`, which must outlive
// the transfer. Throws as set_session_options.
void set_transfer_options(session_handle& session, transfer& state);

// Points `session`'s handle at `address`, a link or an address it redirects
// to, through the proxy that the user's settings name for it, asking their
// automatic configuration while `go_on` says so, in the session's wait.
// Returns the further
// proxies that the settings name for it, to be tried in turn when the
// first can't be reached. Throws as set_session_options.
std::vector<std::string> set_address(session_handle& session, const std::string& address,
                                     const platform::keep_waiting& go_on);

// Points `session`'s handle, already at its address, at `proxy` in place of
// the one it could not reach. Throws as set_session_options.
void use_proxy(session_handle& session, const std::string& proxy);

}  // namespace kalvora
