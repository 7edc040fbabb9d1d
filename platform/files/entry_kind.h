// Whether a folder's entry is a file, a folder or a link, read from the
// attributes and reparse tag that Windows lists it with.
#pragma once

#include <cstdint>

namespace kalvora::platform {

// Windows' values, spelled out so that the rule is the same, and tested,
// everywhere.
inline constexpr std::uint32_t attribute_directory = 0x10;
inline constexpr std::uint32_t attribute_reparse_point = 0x400;

struct entry_kind {
  // A plain file: neither a folder nor a link or junction of any kind.
  bool regular_file = false;
  // A folder itself, not a link or junction to one.
  bool folder = false;
};

// Returns what an entry with `attributes` is; `reparse_tag` counts only
// where the attributes hold a reparse point. Only a tag that is a name
// surrogate (a symbolic link, a junction, WSL's links) makes the entry a
// link; every other reparse point (OneDrive's cloud files and folders,
// deduplicated or compressed files, an app's execution alias) is kept by a
// filter driver on a real file or folder, whose directory bit says which.
// Pure.
entry_kind kind_of_entry(std::uint32_t attributes, std::uint32_t reparse_tag);

}  // namespace kalvora::platform
