// Getting a file's written bytes onto the disk before it takes another's
// place: a rename reaches the disk's journal before the data does, so after
// a power cut the new name may stand over an empty file.
#pragma once

#include <system_error>

namespace kalvora::platform {

// Waits until what was written through the C runtime's `descriptor` is on
// the disk. Returns the error (on Windows of windows_category), or an empty
// code.
std::error_code sync_to_disk(int descriptor);

}  // namespace kalvora::platform
