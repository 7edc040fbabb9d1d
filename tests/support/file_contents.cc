/*
 * Writes, patches, reads and lists files for tests. Writers throw when the stream has failed,
 * while read_bytes() returns nothing, so that a test can tell a file it can't open from an empty
 * one.
 */
#include "tests/support/file_contents.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/text/file_names.h"

namespace kalvora::testing {

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also sees a late write error, as well as a
  // failed open.
  stream.close();
  if (!stream) throw std::runtime_error("cannot write " + platform::utf8_from_path(file));
}

void write_bytes_at(const std::filesystem::path& file, std::uint64_t offset,
                    const std::string& bytes) {
  // Opening for reading too keeps the existing content, and fails if the file is missing instead
  // of creating it.
  std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
  stream.seekp(static_cast<std::streamoff>(offset));
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  stream.close();
  if (!stream) throw std::runtime_error("cannot write into " + platform::utf8_from_path(file));
}

std::optional<std::string> read_bytes(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(platform::utf8_from_path(entry.path().filename()));
  // The directory iterator gives no fixed order, so sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kalvora::testing
