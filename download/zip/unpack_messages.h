// The words of the lines that unpacking an archive reports, each made one
// line whatever the names and reasons in it hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvora {

// Returns "Error reading archive '{archive}': {reason}", for an archive that
// can't be read at all.
std::string archive_failure_line(std::string_view archive, std::string_view reason);

// Returns "Error unpacking archive '{archive}': its files need {needed} more
// room and the disk has {free} free; nothing was unpacked", for an archive
// refused before its first member.
std::string archive_room_line(std::string_view archive, std::uint64_t needed, std::uint64_t free);

// Returns "Error extracting '{member}' from '{archive}': {reason}", for one
// member that can't be unpacked.
std::string member_failure_line(std::string_view member, std::string_view archive,
                                std::string_view reason);

// Returns "Files unpacked from '{archive}' were saved without the mark of the
// internet: {reason}", once for an archive whose members couldn't carry its
// mark.
std::string unmarked_members_line(std::string_view archive, std::string_view reason);

// Returns "The old copy of '{member}' from '{archive}' is still in use and
// stays as '{old_copy}' until a later run removes it", after a member took
// the place of a file that could be renamed but not removed.
std::string member_old_copy_line(std::string_view member, std::string_view archive,
                                 std::string_view old_copy);

}  // namespace kalvora
