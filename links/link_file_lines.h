// The words of every failure that the link list file reports, each one line
// that names the file and, where it applies, the line or key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "links/link_file_error.h"

namespace kalvora {

// "{file}: cannot be read ({reason}); it is left as it was"
link_file_error unreadable_file(std::string_view file, std::string_view reason);

// "{file}: cannot be rewritten ({reason}); it is left as it was"
link_file_error unrewritable_file(std::string_view file, std::string_view reason);

// "{file}, line {line}: {reason}"
link_file_error refused_line(std::string_view file, std::size_t line, std::string_view reason);

// "{file}, line {line}: key '{key}' in section '{section}': {reason}", the
// line being the one of the key's entry.
link_file_error refused_key(std::string_view file, std::size_t line, std::string_view section,
                            std::string_view key, std::string_view reason);

// The reason for a '%' that is neither "%%" nor a reference in `value`, with
// how to write one.
std::string stray_percent_reason(std::string_view value);

// "{file}: is a folder, not a file; it is left as it was"
link_file_error folder_in_place(std::string_view file);

// "{file}: is a symbolic link to '{target}', which is not there; it is left
// as it was", or without the target where the system doesn't tell it.
link_file_error link_to_nothing(std::string_view file, std::string_view target);

// The reason for a file that starts with a byte-order mark, in `encoding`.
std::string byte_order_mark_reason(std::string_view encoding);

// The reason for a byte (`hex`, two upper-case digits) at `offset` that is
// not valid in `encoding`.
std::string invalid_byte_reason(std::string_view hex, std::size_t offset,
                                std::string_view encoding);

// "{file}: {what}; the file is left as it was", for a link or a file that
// can't be written in the file's encoding.
link_file_error unwritable_text(std::string_view file, std::string_view what);

// `error`'s line, then that the link is not added.
link_file_error link_not_added(const link_file_error& error);

}  // namespace kalvora
