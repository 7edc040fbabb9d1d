// A disk that fills up part-way through a write, met by the program's own
// write calls, and one that has little room left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/system_calls.h"

namespace kalvora::testing {

// The reason that a write on such a disk fails with: the kernel's "File too
// large" where a file size limit stands in for the full disk, Windows' "No
// space left on device" where the injected full disk does.
extern const char* const full_disk_reason;

// Makes `system`'s staged files fail their writes with "No space left on
// device" once one would hold more than `room` bytes, as a full disk does.
void fill_disk_after(platform::system_calls& system, std::uint64_t room);

// Makes `system`'s question of the room left answer `room` bytes for
// `folder` and nothing for any other path, as the system answers nothing
// for a path that doesn't exist yet, such as a file not yet written: a
// question asked of another path than the folder finds no room to refuse
// by.
void leave_room(platform::system_calls& system, const std::filesystem::path& folder,
                std::uint64_t room);

// Runs `write` with room for only `room` more bytes in any one file and
// returns what() of the std::exception that it threw, or nothing when it
// returned. On Linux `write` runs in a forked child under RLIMIT_FSIZE, so
// the failure comes from the kernel at the real write call; Windows has no
// such limit, and there `write` gets a system filled by fill_disk_after. `write` gets that system either way; what it does to files stays
// done, what it does to memory stays in the child on Linux. Throws
// std::runtime_error when the child can't be run or dies.
std::optional<std::string> failure_on_full_disk(
    std::uint64_t room, const std::function<void(const platform::system_calls&)>& write);

}  // namespace kalvora::testing
