// Whole files and folder listings, as the tests set them up and check them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kalvora::testing {

// Writes `bytes` to `file`, replacing it. Throws std::runtime_error when it
// can't.
void write_bytes(const std::filesystem::path& file, const std::string& bytes);

// Writes `bytes` into `file` at `offset`, over what stands there, as another
// program writing into it does. Throws std::runtime_error when it can't.
void write_bytes_at(const std::filesystem::path& file, std::uint64_t offset,
                    const std::string& bytes);

// Returns the whole content of `file`, or nothing when it can't be read.
std::optional<std::string> read_bytes(const std::filesystem::path& file);

// Returns the names (UTF-8) of the entries of `folder`, sorted, so that a
// leftover temporary file shows up.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

}  // namespace kalvora::testing
