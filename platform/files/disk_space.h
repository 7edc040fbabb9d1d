// The room left on a volume, asked before a large write so that it fails
// before its first byte rather than half-way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kalvora::platform {

// Returns the bytes that the current user may still write on the volume
// that holds `folder` (quotas and reserved blocks counted out), or nothing
// when the system can't tell; the write itself then finds out.
std::optional<std::uint64_t> free_space_for_user(const std::filesystem::path& folder);

}  // namespace kalvora::platform
