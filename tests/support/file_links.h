// Symbolic links and junctions made by the tests themselves, as a user or
// another program of theirs would leave them in the download folder, and
// told apart by the tests' own look at an entry, never by the program's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kalvora::testing {

// Makes `link` a link to the folder `target`: a symbolic link, on Windows a
// junction (which any user may make, as `mklink /J` does) or, where that is
// refused, a symbolic link. Returns why no link could be made, for a test to
// skip with, or nothing once one stands there.
std::optional<std::string> make_folder_link(const std::filesystem::path& link,
                                            const std::filesystem::path& target);

// Makes `link` a symbolic link to the file `target`, which need not exist.
// Returns why it couldn't, as make_folder_link does.
std::optional<std::string> make_file_link(const std::filesystem::path& link,
                                          const std::filesystem::path& target);

// Whether `path` itself is a symbolic link or a junction.
bool is_link(const std::filesystem::path& path);

}  // namespace kalvora::testing
