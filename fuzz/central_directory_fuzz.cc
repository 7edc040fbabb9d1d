// Any bytes as an archive's file, for the central-directory reader. It reads
// nothing past the end (the bytes are a copy of exactly their length, for
// AddressSanitizer to watch), and what it keeps is bounded by the file's
// size, not by the counts the file claims.
#include "download/zip/byte_source.h"
#include "download/zip/central_directory.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using kalvora::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<char[]> bytes(new char[size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  const std::unique_ptr<kalvora::byte_source> source =
      kalvora::memory_source(std::string_view(bytes.get(), size));
  std::vector<kalvora::directory_entry> entries;
  try {
    entries = kalvora::read_central_directory(*source);
  } catch (const kalvora::directory_error&) {
    return 0;
  }
  // Each entry takes 46 bytes of the file besides its name.
  std::size_t name_bytes = 0;
  for (const kalvora::directory_entry& entry : entries) name_bytes += entry.name.size();
  require(entries.size() * 46 + name_bytes <= size,
          "the directory read holds more than the file's bytes");
  return 0;
}
