#include "download/zip/member_path.h"

#include "platform/text/file_names.h"

namespace kalvora {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Drops "C:" or "\\server\share"; a name such as "///x" has no server and
// is left to lose its leading separators.
std::string_view without_root_prefix(std::string_view name) {
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':')
    return name.substr(2);
  if (name.size() >= 3 && is_separator(name[0]) && is_separator(name[1]) &&
      !is_separator(name[2])) {
    std::string_view rest = name.substr(2);
    for (int component = 0; component < 2 && !rest.empty(); ++component) {
      std::size_t end = 0;
      while (end < rest.size() && !is_separator(rest[end])) ++end;
      rest.remove_prefix(end);
      if (component == 0 && !rest.empty()) rest.remove_prefix(1);
    }
    return rest;
  }
  return name;
}

// Windows refuses these characters in names, and trailing dots and blanks
// vanish there, so two members could otherwise land on one file unawares.
std::string windows_safe(std::string_view part) {
  std::string safe(part);
  for (char& c : safe) {
    switch (c) {
      case ':': case '<': case '>': case '|': case '"': case '?': case '*':
        c = '_';
        break;
      default:
        break;
    }
  }
  while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
  return safe;
}

}  // namespace

member_path member_path_of(std::string_view name) {
  member_path path;
  path.is_folder = !name.empty() && is_separator(name.back());

  std::string_view rest = without_root_prefix(name);
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (part.empty() || part == "." || part == "..") continue;
    std::string safe = windows_safe(part);
    if (safe.empty()) continue;
    if (!path.problem) path.problem = platform::windows_file_name_problem(safe);
    path.parts.push_back(std::move(safe));
  }
  return path;
}

std::filesystem::path place_in(const std::filesystem::path& folder, const member_path& path) {
  std::filesystem::path place = folder;
  for (const std::string& part : path.parts) place /= platform::path_from_utf8(part);
  return place;
}

}  // namespace kalvora
