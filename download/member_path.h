// Where a ZIP member's stored name puts it inside the extraction folder.
#pragma once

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
};

// Returns the relative path that `name` (UTF-8) stands for: "/" and "\"
// separate; a leading drive letter, network-share prefix and separators are
// dropped, and so are empty, "." and ".." parts; : < > | " ? * become "_";
// each part loses trailing dots and blanks, and parts left empty are dropped.
member_path member_path_of(std::string_view name);

}  // namespace kalvora
