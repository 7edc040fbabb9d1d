/*
 * Builds the wording of link list failures in two layers: some functions return a finished
 * link_file_error for the caller to throw, others only a reason in words. A reason reads on after
 * the prefix that refused_line or refused_key puts before it. Nothing here throws on purpose or
 * keeps state, and text passed in is inserted unchanged, so callers shorten it or hide passwords
 * beforehand.
 */
#include "links/link_file_lines.h"

namespace kalvora {

link_file_error unreadable_file(std::string_view file, std::string_view reason) {
  // The error holds its own copy of the message, so the views may point into strings that end with
  // the caller.
  return link_file_error(std::string(file) + ": cannot be read (" + std::string(reason) +
                         "); it is left as it was");
}

link_file_error unrewritable_file(std::string_view file, std::string_view reason) {
  return link_file_error(std::string(file) + ": cannot be rewritten (" + std::string(reason) +
                         "); it is left as it was");
}

link_file_error refused_line(std::string_view file, std::size_t line, std::string_view reason) {
  return link_file_error(std::string(file) + ", line " + std::to_string(line) + ": " +
                         std::string(reason));
}

link_file_error refused_key(std::string_view file, std::size_t line, std::string_view section,
                            std::string_view key, std::string_view reason) {
  return refused_line(file, line,
                      "key '" + std::string(key) + "' in section '" + std::string(section) +
                          "': " + std::string(reason));
}

std::string stray_percent_reason(std::string_view value) {
  return "a '%' that is neither '%%' nor '%(name)s' in '" + std::string(value) +
         "'; write a '%' in a link as '%%'";
}

link_file_error folder_in_place(std::string_view file) {
  return link_file_error(std::string(file) + ": is a folder, not a file; it is left as it was");
}

link_file_error link_to_nothing(std::string_view file, std::string_view target) {
  // An empty target would otherwise show as a bare pair of quotes.
  if (target.empty())
    return link_file_error(std::string(file) +
                           ": is a symbolic link to a file that is not there; it is left as it "
                           "was");
  return link_file_error(std::string(file) + ": is a symbolic link to '" + std::string(target) +
                         "', which is not there; it is left as it was");
}

std::string byte_order_mark_reason(std::string_view encoding) {
  return "begins with a byte-order mark, which this file must not have; save it in " +
         std::string(encoding) + " without a byte-order mark";
}

std::string invalid_byte_reason(std::string_view hex, std::size_t offset,
                                std::string_view encoding) {
  return "byte 0x" + std::string(hex) + " at offset " + std::to_string(offset) +
         " is not valid in " + std::string(encoding) + "; save the file in " +
         std::string(encoding);
}

link_file_error unwritable_text(std::string_view file, std::string_view what) {
  return link_file_error(std::string(file) + ": " + std::string(what) +
                         "; the file is left as it was");
}

link_file_error link_not_added(const link_file_error& error) {
  // The result is a plain link_file_error, even when `error` is an oversized_value.
  return link_file_error(std::string(error.what()) +
                         "; the link is not added, and the file is left as it was");
}

}  // namespace kalvora
