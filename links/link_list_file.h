// The user's links, stored in links.ini in the working directory.
#pragma once

#include <string>
#include <vector>

#include "links/link_file_error.h"

namespace kalvora {

// What read_links found: whether section "links" exists, and its links in
// order (entries inherited from DEFAULT first), as UTF-8 texts.
struct link_list {
  bool section_found = false;
  std::vector<std::string> links;
};

// Reads links.ini from the working directory; a missing or unreadable file
// reads as empty. Throws link_file_error for a file that doesn't parse or
// holds a bad "%".
link_list read_links();

// Appends `text` (UTF-8) under the next free number in section "links",
// rewriting links.ini whole. Throws link_file_error, leaving the file as it
// was, when the file can't be read or parsed, the text can't be encoded, or
// the rewrite fails.
void append_link(const std::string& text);

}  // namespace kalvora
