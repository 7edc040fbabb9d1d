// The words of the lines that the download run reports itself, beside those
// of fetching (download_messages.h), of the list (list_line.h) and of
// unpacking (unpack_messages.h); the window takes every line it words itself
// from here.
#pragma once

#include <string>
#include <string_view>

// unexpected_error_line: a link's fetch words its unexpected failures so,
// and the run and the window word theirs alike.
#include "download/fetch/download_messages.h"
#include "download/run_tally.h"

namespace kalvora {

// Returns "Section 'links' not found.", for a link list without the
// section.
std::string section_not_found_line();

// Returns "Error listing the folder '{folder}': {reason}".
std::string listing_failure_line(std::string_view folder, std::string_view reason);

// Returns "Error opening '{path}': {reason}", for an installer that the
// desktop could not open.
std::string opening_failure_line(std::string_view path, std::string_view reason);

// Returns the run's last line, which counts what it did: "Download finished:
// 12 links, 10 saved, 2 failed; 7 installers started, 1 archive unpacked, 1
// archive failed". "Download stopped" begins it for a run that was stopped,
// "Download broke off" for one that a failure ended; links that the run
// never reached are counted as "not fetched", and a folder that gave nothing
// to do says "nothing started or unpacked". Counts of none are left out,
// but for the links saved.
std::string run_summary_line(const run_tally& tally);

}  // namespace kalvora
