// Any text as a link or a member's name. The download's file name, when the
// Windows rules accept it, and every part of a member's path are one plain
// name: never empty, absolute, "." or "..", never holding a separator, so
// none can climb out of its folder.
#include "download/fetch/file_download.h"
#include "download/zip/member_path.h"
#include "fuzz/fuzz_support.h"
#include "platform/text/file_names.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using kalvora::fuzzing::require;

// True when `name` stays a single entry of whatever folder it is put in.
bool is_one_plain_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("/\\") != std::string::npos) return false;
  const fs::path path = kalvora::platform::path_from_utf8(name);
  if (path.has_root_path() || std::distance(path.begin(), path.end()) != 1) return false;
  const fs::path folder = fs::path("folder");
  const fs::path inside = (folder / path).lexically_normal();
  return inside.parent_path() == folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string file_name = kalvora::file_name_from_link(text);
  if (!kalvora::platform::windows_file_name_problem(file_name))
    require(is_one_plain_name(file_name) && file_name.find('\0') == std::string::npos,
            "a download's file name that the Windows rules accept leaves its folder");

  const kalvora::member_path path = kalvora::member_path_of(text);
  for (const std::string& part : path.parts)
    require(is_one_plain_name(part), "a part of a member's path is not one plain name");
  return 0;
}
