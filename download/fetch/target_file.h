// The file that a link is saved in: made once the response is judged, put in
// place once the body is complete.
#pragma once

#include <memory>

#include "download/fetch/link_pin.h"
#include "download/fetch/transfer.h"
#include "platform/staged_file.h"

namespace kalvora {

// Returns a new temporary file beside the transfer's target. The status and
// the name are judged first, so an error page or a name Windows refuses
// never leaves a file behind: throws error_downloading_file for an error
// status, std::runtime_error for a name or a file that can't be made.
std::unique_ptr<platform::staged_file> create_target_file(const transfer& state);

// Once libcurl has fetched the whole body: writes what is still gathered,
// checks the length the server announced and the digest that `pin` asks for,
// and moves the file, marked with its origin, into the target's place.
// Throws error_downloading_file for a body cut short or a wrong digest,
// std::runtime_error when the file can't be finished.
void finish_target_file(transfer& state, const link_pin& pin);

}  // namespace kalvora
