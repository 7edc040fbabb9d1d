// The user's links, stored in the link list file (links.ini).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "links/link_file_error.h"
#include "platform/system_calls.h"

namespace kalvora {

// What read_links found: whether section "links" exists, and its links in
// order (entries inherited from DEFAULT first), as UTF-8 texts.
struct link_list {
  bool section_found = false;
  std::vector<std::string> links;
};

// Reads the link list file `file` through `system`; a missing or unreadable
// file reads as empty. Throws link_file_error, naming the file, for a folder
// or a symbolic link that leads to nothing in its place, a file that doesn't
// parse, and a link with a bad "%" or whose references pass their bounds
// (value_resolution.h), naming its line.
link_list read_links(const std::filesystem::path& file, const platform::system_calls& system);

// Appends `text` (UTF-8) under the next free number in section "links",
// reading and rewriting `file` whole through `system`, where a symbolic
// link leads (file_rewrite.h). Throws link_file_error, leaving the file as
// it was, when the file can't be read or parsed, a link's references pass
// their bounds, the text can't be encoded, or the rewrite fails.
void append_link(const std::filesystem::path& file, const std::string& text,
                 const platform::system_calls& system);

}  // namespace kalvora
