// The mark of the internet that a downloaded file carries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kalvora::platform {

// Where a file came from: the security zone (3 is the Internet) and the
// address its bytes were fetched from. Only Windows keeps the zone; other
// systems read back zone 3.
struct origin_mark {
  int zone = 3;
  std::string url;

  bool operator==(const origin_mark&) const = default;
};

// Returns the mark of a file downloaded from `url`: the Internet zone and
// the address without any "user:password@".
origin_mark downloaded_from(std::string_view url);

// Gives `file` the mark `mark` (the Zone.Identifier stream on Windows, the
// user.xdg.origin.url attribute elsewhere), as a download's or as the mark
// of the archive a member was unpacked from. Returns nothing once the mark is
// written, else why it could not be, as one line that follows "saved
// without the mark of the internet: ", such as a volume without named
// streams (FAT32, exFAT, many shares) or a file system without extended
// attributes, or the system's own words; the file itself is left as it was.
std::optional<std::string> mark_origin(const std::filesystem::path& file,
                                       const origin_mark& mark);

// Returns the mark that `file` carries, or nothing if it is unmarked.
std::optional<origin_mark> read_origin_mark(const std::filesystem::path& file);

}  // namespace kalvora::platform
