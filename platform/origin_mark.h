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
};

// Returns the mark of a file downloaded from `url`: the Internet zone and
// the address without any "user:password@".
origin_mark downloaded_from(std::string_view url);

// Marks `file` as downloaded from the internet at `url` (the Zone.Identifier
// stream on Windows, the user.xdg.origin.url attribute elsewhere), any
// "user:password@" of the address left out. Returns false when the file
// system can't hold the mark.
bool write_origin_mark(const std::filesystem::path& file, std::string_view url);

// Gives `file` the same mark as another file had, as when a member is
// unpacked from a marked archive. Returns false when it can't be written.
bool write_origin_mark(const std::filesystem::path& file, const origin_mark& mark);

// Marks `file` as write_origin_mark does. Returns nothing once the mark is
// written, else why it could not be, as one line that follows "saved
// without the mark of the internet: ", such as a volume without named
// streams (FAT32, exFAT, many shares) or a file system without extended
// attributes, or the system's own words; the file itself is left as it was.
std::optional<std::string> mark_origin(const std::filesystem::path& file, std::string_view url);
std::optional<std::string> mark_origin(const std::filesystem::path& file,
                                       const origin_mark& mark);

// Returns the mark that `file` carries, or nothing if it is unmarked.
std::optional<origin_mark> read_origin_mark(const std::filesystem::path& file);

// Returns the address that `file` was marked with, or nothing if unmarked.
std::optional<std::string> read_origin_url(const std::filesystem::path& file);

}  // namespace kalvora::platform
