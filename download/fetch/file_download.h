// Fetching one link over HTTP or HTTPS into a folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "download/fetch/download_session.h"
#include "download/fetch/transfer_progress.h"

namespace kalvora {

// Returns the name that a download of `url` is saved under: the part of its
// path after the last "/" or "\", without the "?query" and "#fragment" that
// follow the path, verbatim otherwise (percent-escapes stay as they are).
std::string file_name_from_link(const std::string& url);

// The download of one link: fetches `url` into `destination_folder` (both
// UTF-8) and hands `report` one line, "File '{filename}' downloaded
// successfully to '{destination_folder}'" or the failure's line; throws
// nothing but what `report` throws. The body is written to a temporary file
// beside its target and takes the target's place only once the transfer is
// complete, so a failure leaves an earlier file of that name as it was.
// Fetches with a session of its own on `system`, which must outlive the call.
// Returns whether the file was saved.
bool download_file(const std::string& url, const std::string& destination_folder,
                   const std::function<void(std::string_view)>& report,
                   const platform::system_calls& system);

// As above, reusing `session`'s connections, system and options, and telling
// `observer` (if set) how far the body has come.
bool download_file(const std::string& url, const std::string& destination_folder,
                   const std::function<void(std::string_view)>& report,
                   download_session& session, const progress_observer& observer = {});

}  // namespace kalvora
