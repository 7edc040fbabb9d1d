// The system's own words for a Windows error code, for one-line reports.
#pragma once

#ifdef _WIN32
#include <string>

namespace kalvora::platform {

// Returns the system's message for `error` (a GetLastError code) as one line
// of UTF-8 without its final full stop, or "error N" when the system has
// none.
std::string system_message(unsigned long error);

}  // namespace kalvora::platform
#endif
