// The file that a link is saved in: made once the response is judged, put in
// place once the body is complete and is what its name says, and left as it
// stands where the body is the file already there.
#pragma once

#include <memory>
#include <string>

#include "download/fetch/link_pin.h"
#include "download/fetch/transfer.h"
#include "platform/placing/file_update.h"

namespace kalvora {

// Returns the update of the transfer's target: the body is compared with
// the file there while it is the same, else written to a new temporary file
// beside it. The status and the name are judged first, so an error page or a
// name Windows refuses never leaves a file behind, and before a temporary
// file is made, the room for a body of announced length: throws
// error_downloading_file for an error status, std::runtime_error for a name,
// a lack of room or a file that can't be made.
std::unique_ptr<platform::file_update> create_target_file(transfer& state);

// Once libcurl has fetched the whole body: writes what is still gathered,
// checks the length the server announced, the digest that `pin` asks for and
// the kind that the name promises, and moves the file, marked with its
// origin, into the target's place; a body that is the file in place already
// leaves that file where it is, its mark made the link's. Throws
// error_downloading_file for a body cut short, a wrong digest or kind,
// std::runtime_error when the file can't be finished.
void finish_target_file(transfer& state, const link_pin& pin);

// Returns what stands in the target's place after a failure, for its line:
// "the earlier file was kept", "the link in its place was kept", or "nothing
// was saved".
std::string fate_of_target(const transfer& state);

}  // namespace kalvora
