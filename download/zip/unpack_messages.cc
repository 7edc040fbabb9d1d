/*
 * Joins fixed words with the caller's names and reasons and passes the finished sentence through
 * platform::one_line last, so that the inserted text is covered as well as the fixed words. The
 * functions keep no state and report nothing themselves; the caller throws or reports what they
 * return.
 */
#include "download/zip/unpack_messages.h"

#include "platform/text/message_line.h"
#include "platform/text/size_text.h"

namespace kalvora {

std::string archive_failure_line(std::string_view archive, std::string_view reason) {
  // The views are copied into strings because std::string's + doesn't take a string_view.
  return platform::one_line("Error reading archive '" + std::string(archive) + "': " +
                            std::string(reason));
}

std::string archive_room_line(std::string_view archive, std::uint64_t needed, std::uint64_t free) {
  // `needed` arrives with the replaced files already taken off: 500 bytes declared and 200
  // replaced make it 300.
  return platform::one_line("Error unpacking archive '" + std::string(archive) + "': its files need " +
                            platform::size_text(needed) + " more room and the disk has " +
                            platform::size_text(free) + " free; nothing was unpacked");
}

std::string member_failure_line(std::string_view member, std::string_view archive,
                                std::string_view reason) {
  return platform::one_line("Error extracting '" + std::string(member) + "' from '" +
                            std::string(archive) + "': " + std::string(reason));
}

std::string unmarked_members_line(std::string_view archive, std::string_view reason) {
  return platform::one_line("Files unpacked from '" + std::string(archive) +
                            "' were saved without the mark of the internet: " +
                            std::string(reason));
}

std::string member_old_copy_line(std::string_view member, std::string_view archive,
                                 std::string_view old_copy) {
  // The extraction passes bare file names here, without their folders, whereas member_failure_line
  // gets the member's whole shown name.
  return platform::one_line("The old copy of '" + std::string(member) + "' from '" +
                            std::string(archive) + "' is still in use and stays as '" +
                            std::string(old_copy) + "' until a later run removes it");
}

}  // namespace kalvora
