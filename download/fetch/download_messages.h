// The words of the one line that a download ends with.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kalvora {

// A failure whose line begins "Error downloading file: ": the address, the
// connection, the status, the transfer or the pinned digest. Every other
// exception's line is unexpected_error_line's.
class error_downloading_file : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A link in a line is cut beyond this many characters: enough for any link
// a person reads, and a 9 MB one makes no line of 9 MB.
inline constexpr std::size_t longest_shown_link = 2000;

// What a server sends for lines (a reason phrase, a Location, a content
// type) is cut beyond this many characters, so that it can't fill the line.
inline constexpr std::size_t longest_shown_server_text = 200;

// Returns `link` as messages show it: quoted, its password hidden, on one
// line whatever it holds, and cut beyond longest_shown_link characters.
std::string shown_link(std::string_view link);

// Returns an address that a server chose (a Location, an address reached
// by redirects) as messages show it: as shown_link does, cut beyond
// longest_shown_server_text characters.
std::string shown_address(std::string_view address);

// Returns other text that a server sends, a reason phrase or a header's
// value, on one line and cut beyond longest_shown_server_text characters.
std::string shown_server_text(std::string_view text);

// Returns a file name taken from a link, as lines and the window show it: on
// one line, and cut in its middle beyond longest_shown_link characters, so
// that its end, the extension, is still shown.
std::string shown_name(std::string_view name);

// Returns `duration` in whole seconds, rounded up, or in minutes where it is
// a whole number of them: "1 second", "2 minutes".
std::string duration_text(std::chrono::milliseconds duration);

// Returns "{what} '{file_path}' for '{url}': {reason}" for a failure of the
// file side.
std::runtime_error file_failure(const std::string& what, const std::string& file_path,
                                std::string_view url,
                                const std::filesystem::filesystem_error& error);

// Returns the failure "the file in place '{file_path}' changed while it was
// compared with '{url}'; nothing was saved and it was left as it is", for a
// body whose equal part, read again from the file in place, was not what had
// been compared.
error_downloading_file changed_while_compared(const std::string& file_path, std::string_view url);

// Returns "File '{filename}' downloaded successfully to '{destination_folder}'".
std::string success_line(const std::string& filename, const std::string& destination_folder);

// Returns the line that follows the success line when the file could not be
// marked as coming from the internet, `reason` saying why: "File
// '{filename}' in '{destination_folder}' was saved without the mark of the
// internet: {reason}".
std::string unmarked_line(const std::string& filename, const std::string& destination_folder,
                          const std::string& reason);

// Returns the line for any failure that nothing else words, in fetching and
// above it: the unexpected error's words, then `reason`.
std::string unexpected_error_line(std::string_view reason);

// Returns the line that follows the success line when the file that the
// download replaced could not be removed (an installer that still runs):
// "The old copy of '{filename}' in '{destination_folder}' is still in use
// and stays as '{old copy's name}' until a later run removes it".
std::string old_copy_line(const std::string& filename, const std::string& destination_folder,
                          const std::filesystem::path& old_copy);

// Returns the line for `failure`, its prefix chosen by its type.
std::string failure_line(const std::exception_ptr& failure);

}  // namespace kalvora
