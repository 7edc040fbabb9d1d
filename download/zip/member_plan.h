// Where a member of an archive goes, or why it doesn't, decided from its
// directory entry alone, before any file is touched.
#pragma once

#include "download/zip/central_directory.h"
#include "download/zip/member_path.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvora {

struct member_plan {
  // The name as a line shows it: UTF-8 as decoded, or, when the stored bytes
  // can't be decoded, their well-formed sequences with every other byte as
  // U+FFFD.
  std::string shown_name;
  // The member's place under the extraction folder; empty when the name
  // can't be decoded. A folder also when the name has no trailing separator
  // but the entry's attributes mark it as one.
  member_path path;
  // Why the member is not extracted, as one line; nothing when it may be.
  std::optional<std::string> refusal;
};

// Returns the plan for the member that `entry` lists, from its name, general
// purpose flags, method, made-by system, attributes and uncompressed size.
// The name is UTF-8 where flag bit 11 says so and code page 437 elsewhere;
// an undecodable, empty or Windows-refused path and encryption are
// refusals.
member_plan plan_member(const directory_entry& entry);

// True when `flags` and `method` say that the member's data is encrypted.
bool is_encrypted(std::uint16_t flags, std::uint16_t method);

}  // namespace kalvora
