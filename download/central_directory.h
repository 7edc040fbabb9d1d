// Where the members of a ZIP archive start, in central-directory order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kalvora {

// Returns the local-header offset of every member, in the order in which the
// archive's central directory lists them (Zip64 records included). Returns
// nothing when the end records or the directory can't be read; the archive
// reader then has its own say about the archive.
std::optional<std::vector<std::uint64_t>> central_directory_offsets(
    const std::filesystem::path& archive);

}  // namespace kalvora
