#include "platform/text/file_names.h"

#include "platform/text/ascii_case.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kalvora::platform {

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

namespace {

// Windows opens these as devices whatever extension follows, so "nul.exe"
// would swallow the download and report success. COM0 and LPT0, the
// superscript digits and the console's own names are devices too.
constexpr std::array<std::string_view, 32> device_names = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
    "COM7", "COM8", "COM9", "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",
    "LPT8", "LPT9", "COM\u00B9", "COM\u00B2", "COM\u00B3", "LPT\u00B9", "LPT\u00B2",
    "LPT\u00B3", "CONIN$", "CONOUT$"};

bool is_device_name(std::string_view name) {
  // Windows ignores what follows the first dot, and blanks before it.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return std::ranges::any_of(device_names, [&base](std::string_view device) {
    return equal_ignoring_ascii_case(base, device);
  });
}

// "SETUP~1.EXE" is how Windows may spell some longer name for programs that
// only know 8.3 names; opening it can open that other file, so a name of this
// shape could overwrite a file that was never named.
bool has_short_name_shape(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    if (extension.size() > 3 || extension.find('.') != std::string_view::npos) return false;
  }
  const std::size_t tilde = base.rfind('~');
  if (base.size() > 8 || tilde == std::string_view::npos || tilde == 0 ||
      tilde + 1 == base.size())
    return false;
  return std::all_of(base.begin() + static_cast<std::ptrdiff_t>(tilde) + 1, base.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// NTFS and the Windows API limit one name to 255 UTF-16 code units.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t length = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) length += c >= 0xF0 ? 2 : 1;
  }
  return length;
}

}  // namespace

std::optional<std::string> windows_file_name_problem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "'" + std::string(name) + "' names a folder";
  for (unsigned char c : name) {
    if (c < 0x20) {
      return "the name holds the control character " + std::to_string(c);
    }
    if (std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      return std::string("the name holds '") + static_cast<char>(c) +
             "', which Windows does not allow";
    }
  }
  if (name.back() == '.') return "the name ends in a dot, which Windows drops";
  if (name.back() == ' ') return "the name ends in a blank, which Windows drops";
  if (is_device_name(name)) return "the name is a Windows device name";
  if (has_short_name_shape(name))
    return "the name has the shape of a Windows short name, which can stand for another file";
  if (utf16_length(name) > 255) return "the name is longer than 255 characters";
  return std::nullopt;
}

}  // namespace kalvora::platform
