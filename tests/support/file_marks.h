// Marks of the internet as the file system holds them, written and read by
// the tests themselves, so that a broken mark writer can't hide behind a
// skipped test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kalvora::testing {

// A mark as stored: Windows' Zone.Identifier stream keeps a zone and an
// address; the user.xdg.origin.url attribute elsewhere keeps only the
// address, so `zone` is empty there.
struct file_mark {
  std::optional<int> zone;
  std::string url;
  bool operator==(const file_mark&) const = default;
};

// Returns why files in `folder` can't carry marks (Wine's missing named
// streams, a file system without user extended attributes), or nothing when
// a probe file there took one; the probe is written and removed directly,
// not through the program's mark writer.
std::optional<std::string> marks_unsupported_in(const std::filesystem::path& folder);

// Gives `file` the mark of a download from zone `zone` at `url`, directly;
// only Windows stores the zone. Throws std::runtime_error when it can't.
void write_file_mark(const std::filesystem::path& file, int zone, const std::string& url);

// Returns the mark that `file` carries, or nothing if it carries none.
std::optional<file_mark> read_file_mark(const std::filesystem::path& file);

// The mark that a file downloaded from `url` should carry on this system:
// the Internet zone where zones are kept.
file_mark internet_mark(const std::string& url);

}  // namespace kalvora::testing
