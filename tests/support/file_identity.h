// Which file a name leads to, as the file system tells files apart: the same
// identity after a run means the file was left in place, not replaced by a
// copy of the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

namespace kalvora::testing {

// The volume's and the file's numbers (device and inode; on Windows the
// volume serial and the file index), or nothing when `file` can't be asked.
using file_identity = std::pair<std::uint64_t, std::uint64_t>;
std::optional<file_identity> identity_of(const std::filesystem::path& file);

// The identity of every file under `folder`, by its path relative to it.
std::map<std::filesystem::path, std::optional<file_identity>> identities_under(
    const std::filesystem::path& folder);

}  // namespace kalvora::testing
