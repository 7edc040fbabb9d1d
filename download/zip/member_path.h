// Where a ZIP member's stored name puts it inside the extraction folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvora {

struct member_path {
  // The folder names and final name, UTF-8, none empty, none "." or "..";
  // empty when nothing of the stored name is left.
  std::vector<std::string> parts;
  // True when the stored name ends in "/" or "\".
  bool is_folder = false;
  // Why one of the parts can't be a name on Windows (a control character, a
  // device name such as "CON" or "NUL.txt", the shape of a short name such
  // as "SETUP~1.EXE"); such a member is refused, not renamed.
  std::optional<std::string> problem;
};

// Returns the relative path that `name` (UTF-8) stands for: "/" and "\"
// separate; a leading drive letter, network-share prefix and separators are
// dropped, and so are empty, "." and ".." parts; : < > | " ? * become "_";
// each part loses trailing dots and blanks, and parts left empty are dropped.
// A part that Windows still can't take as a name is named in `problem`.
member_path member_path_of(std::string_view name);

// Returns where `path` lands inside `folder`.
std::filesystem::path place_in(const std::filesystem::path& folder, const member_path& path);

}  // namespace kalvora
