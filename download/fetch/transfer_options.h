// The options of a session's handle, and those of each transfer on it.
#pragma once

#include "download/fetch/download_options.h"
#include "download/fetch/transfer.h"

namespace kalvora {

struct session_handle;

// Sets up `session`'s handle for every link of the session: http and https
// only, redirects, the block size, certificate checks (against `options`'
// authority if it names one) and the callbacks. Throws std::runtime_error
// naming an option that libcurl refuses.
void set_session_options(session_handle& session, const download_options& options);

// Points `session`'s handle at the link of `state` and its callbacks at
// `state`, which must outlive the transfer. Throws as set_session_options.
void set_transfer_options(session_handle& session, transfer& state);

}  // namespace kalvora
