// How the C library treats memory the program gives back.
#pragma once

namespace kalvora::platform {

// Asks the C library to keep freed memory for the next allocation instead of
// handing large blocks back to the system at once. Called once at start,
// before anything is allocated in earnest; does nothing where the C library
// has no such setting.
void keep_freed_memory();

}  // namespace kalvora::platform
