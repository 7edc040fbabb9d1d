/*
 * Words the lines that tell how a download ended, and the pieces they are made of. Links and
 * addresses have their password hidden, then are put on one line and cut, before they go into a
 * message. file_failure and changed_while_compared return exceptions for the caller to throw;
 * failure_line later turns a caught one into its line, and the exception's type alone decides the
 * prefix. The functions share no state, so they can be called in any order.
 */
#include "download/fetch/download_messages.h"

#include "platform/network/link_sign_in.h"
#include "platform/text/file_names.h"
#include "platform/text/message_line.h"
#include "platform/text/system_message.h"

namespace kalvora {

// The quotes are added after the cut, so even a link cut short has its closing one.
std::string shown_link(std::string_view link) {
  // The password goes before the cut, which could leave half of it where
  // its "@" no longer tells it.
  return "'" + platform::one_line(platform::with_password_hidden(link), longest_shown_link) + "'";
}

std::string shown_address(std::string_view address) {
  return "'" + platform::one_line(platform::with_password_hidden(address), longest_shown_server_text) +
         "'";
}

std::string shown_server_text(std::string_view text) {
  return platform::one_line(text, longest_shown_server_text);
}

namespace {

// A name cut short keeps this many characters of its end, so that its
// extension, which says what the file is, stays in sight.
constexpr std::size_t kept_end_of_name = 100;

// UTF-8 bytes after a character's first have the form 10xxxxxx. "é" is C3 A9: only A9 matches, so
// it counts as one character.
bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The characters shown in `line`, UTF-8.
std::size_t shown_characters(std::string_view line) {
  std::size_t count = 0;
  for (const char byte : line) count += continues_a_character(byte) ? 0 : 1;
  return count;
}

}  // namespace

std::string shown_name(std::string_view name) {
  // The end's characters are taken whole, each escape at most ten
  // characters, so the end needs no cut of its own.
  std::size_t end_start = name.size();
  for (std::size_t characters = 0; end_start > 0 && characters < kept_end_of_name; ++characters) {
    --end_start;
    while (end_start > 0 && continues_a_character(name[end_start])) --end_start;
  }
  if (end_start == 0) return platform::one_line(name, longest_shown_link);
  const std::string end = platform::one_line(name.substr(end_start));
  // An ASCII name of 3000 letters has its last 100 set aside, which leaves its first 2900 a limit
  // of 1900. The end takes at most 100 * 10 = 1000 characters even when all are escaped, so the
  // subtraction can't wrap below zero.
  return platform::one_line(name.substr(0, end_start), longest_shown_link - shown_characters(end)) +
         end;
}

std::string duration_text(std::chrono::milliseconds duration) {
  // Rounding comes before the choice of unit: 59,001 ms becomes 60 seconds and so "1 minute",
  // while 90 seconds stays "90 seconds".
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(duration).count();
  if (seconds >= 60 && seconds % 60 == 0) {
    const auto minutes = seconds / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Being a plain std::runtime_error, this gets the unexpected error's prefix from failure_line,
// unlike changed_while_compared's result.
std::runtime_error file_failure(const std::string& what, const std::string& file_path,
                                std::string_view url,
                                const std::filesystem::filesystem_error& error) {
  return std::runtime_error(what + " '" + file_path + "' for " + shown_link(url) + ": " +
                            platform::error_text(error.code()));
}

error_downloading_file changed_while_compared(const std::string& file_path, std::string_view url) {
  return error_downloading_file("the file in place '" + file_path +
                                "' changed while it was compared with " + shown_link(url) +
                                "; nothing was saved and it was left as it is");
}

std::string success_line(const std::string& filename, const std::string& destination_folder) {
  return platform::one_line("File '" + filename + "' downloaded successfully to '" +
                            destination_folder + "'");
}

std::string unmarked_line(const std::string& filename, const std::string& destination_folder,
                          const std::string& reason) {
  return platform::one_line("File '" + filename + "' in '" + destination_folder +
                            "' was saved without the mark of the internet: " + reason);
}

std::string unexpected_error_line(std::string_view reason) {
  return platform::one_line("An unexpected error occurred: " + std::string(reason));
}

std::string old_copy_line(const std::string& filename, const std::string& destination_folder,
                          const std::filesystem::path& old_copy) {
  return platform::one_line("The old copy of '" + filename + "' in '" + destination_folder +
                            "' is still in use and stays as '" +
                            platform::utf8_from_path(old_copy.filename()) +
                            "' until a later run removes it");
}

// `failure` must not be null, as std::rethrow_exception requires. error_downloading_file is caught
// first because it is a std::exception too and would otherwise lose its own prefix.
std::string failure_line(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const error_downloading_file& error) {
    return platform::one_line(std::string("Error downloading file: ") + error.what());
  } catch (const std::exception& error) {
    return unexpected_error_line(error.what());
  } catch (...) {
    return unexpected_error_line("an unknown failure");
  }
}

}  // namespace kalvora
