// Unpacking a ZIP archive into a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_calls.h"

namespace kalvora {

// An archive that can't be opened or read on; the message is one line that
// names the archive.
class archive_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Asked after every block of data that is unpacked; answering false stops
// the unpacking at once, leaving the member under way unwritten.
using unpacking_observer = std::function<bool()>;

// An archive may unpack to this many bytes whatever its size, and beyond that
// to this many per byte of its own: Deflate, the common method, can't
// compress more than about 1032 to 1, so a larger claim for the whole
// archive is a forged size or a bomb. The sizes the directory declares count,
// and no member unpacks to more than it declares.
inline constexpr std::uint64_t unpacked_bytes_floor = std::uint64_t{1} << 30;
inline constexpr std::uint64_t unpacked_bytes_per_archive_byte = 1032;

// How many members the central directory listed, and how many of them were
// extracted; every other one was reported.
struct extraction_summary {
  std::size_t listed = 0;
  std::size_t extracted = 0;
};

// The names (UTF-8) of the files in the extraction folder that links of
// this run pin to a SHA-256. The shell opens such a file on the word of its
// digest, so no member takes its place, whether the pinned download arrived
// this run or failed and left an earlier file or nothing there.
using pinned_names = std::vector<std::string>;

// Extracts every member of `archive` into `folder`, in central-directory
// order, with names and sizes as the directory gives them, member paths made
// relative and kept inside `folder`; each file replaces an earlier one only
// once its CRC-32 matched, and carries the archive's origin mark. A member
// that can't be extracted (encrypted, damaged, sharing bytes with another,
// over the bounds above, in the place of one of `pinned`) is skipped, and
// `report` receives its one line,
// "Error extracting '{member}' from '{archive}': {reason}". Throws
// archive_error, whose message is the one line for the whole archive, when
// the archive can't be read, and also when anything else fails on the way
// (memory running out, say), so that a caller going through a folder can go
// on with the next archive. Stops quietly when `keep_going` answers false.
//
// libarchive's disk writer is not used, for it would refuse names that are
// rewritten here, make links, replace a file before its CRC-32 is checked and
// leave the origin mark to be written after the file is in place.
extraction_summary extract_zip(const std::filesystem::path& archive,
                               const std::filesystem::path& folder, const pinned_names& pinned,
                               const std::function<void(std::string_view)>& report,
                               const unpacking_observer& keep_going,
                               const platform::system_calls& system);

}  // namespace kalvora
