// The system's own words for an error, for one-line reports.
#pragma once

#include <string>
#include <system_error>

namespace kalvora::platform {

#ifdef _WIN32
// Returns the system's message for `error` (a GetLastError code) as one line
// of UTF-8 without its final full stop, or "error N" when the system has
// none.
std::string system_message(unsigned long error);

// The category of GetLastError codes whose message() is system_message.
// std::system_category() of MinGW's runtime reads the same text through the
// ANSI code page, so a French or German Windows' accented letters come out
// as "?" or stray bytes. Its codes compare equal to std::errc values as
// std::system_category()'s do.
const std::error_category& windows_category();

// Returns the GetLastError code `code` as an error of windows_category.
std::error_code windows_error(unsigned long code);
#endif

// Returns `error`'s message as one line of UTF-8: on Windows a code of the
// system or of windows_category in the system's own words (system_message),
// any other code as its category says it.
std::string error_text(const std::error_code& error);

}  // namespace kalvora::platform
