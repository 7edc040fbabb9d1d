#include "download/zip/unpack_messages.h"

#include "platform/message_line.h"

namespace kalvora {

std::string archive_failure_line(std::string_view archive, std::string_view reason) {
  return platform::one_line("Error reading archive '" + std::string(archive) + "': " +
                            std::string(reason));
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
  return platform::one_line("The old copy of '" + std::string(member) + "' from '" +
                            std::string(archive) + "' is still in use and stays as '" +
                            std::string(old_copy) + "' until a later run removes it");
}

}  // namespace kalvora
