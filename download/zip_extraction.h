// Unpacking a ZIP archive into a folder.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace kalvora {

// An archive that can't be opened or read on; the message is one line that
// names the archive and, where it applies, the member.
class archive_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Receives a one-line description of a member that could not be extracted,
// "Error extracting '{member}' from '{archive}': {reason}"; extraction goes
// on with the next member.
using member_problem_reporter = std::function<void(const std::string& line)>;

// Asked after every block of data that is unpacked; answering false stops
// the unpacking at once, leaving the member under way unwritten.
using unpacking_observer = std::function<bool()>;

// Extracts every member of `archive` into `folder`, in central-directory
// order, with member paths made relative and kept inside `folder`; each file
// replaces an earlier one only once its CRC-32 matched, and carries the
// archive's origin mark. Members that can't be extracted are reported and
// skipped; throws archive_error when the archive itself can't be read on.
void extract_zip(const std::filesystem::path& archive,
                 const std::filesystem::path& folder,
                 const member_problem_reporter& report,
                 const unpacking_observer& keep_going = {});

}  // namespace kalvora
