// How far the transfer of one link has come, and who is told of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace kalvora {

// `total` is known only when the server announced the body's length.
struct transfer_progress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};

// Called as the body is written to the file, once for every 8192 bytes or
// fewer that have reached it, so the growth of `received` between calls is
// at most 8192 bytes; and whenever the transfer's wait ends while it waits
// for the server (resolving, connecting, the TLS handshake, the status line,
// a body that stops): after the window's events, where the session waits in
// the window's event loop, so that a closed window ends the transfer at
// once. Returning false abandons the transfer, which then counts as broken
// off.
using progress_observer = std::function<bool(const transfer_progress&)>;

}  // namespace kalvora
