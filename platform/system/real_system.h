// The system as it really is: every call of the seam made by the real thing.
#pragma once

#include "platform/system_calls.h"

namespace kalvora::platform {

// Returns the real system: the desktop's opener, Windows' own file calls,
// the file system's marks, the disk's sync and the disk's own room. It lives
// as long as the program.
const system_calls& real_system();

}  // namespace kalvora::platform
