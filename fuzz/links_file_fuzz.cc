// Any bytes as a link and links.ini: the input's first text (split as
// take_text() splits) is the link, the rest the file. Reading never crashes
// or hangs, and the links it gives hold no more than the file's own bytes
// and what references may bring in; where the file reads, the link appended
// to it reads back after the links it held, as it reads back from a file
// that held nothing else, and unchanged when it is one line of printable
// text with no blank at either end; an append that fails leaves the file's
// bytes as they were.
#include "fuzz/fuzz_support.h"
#include "links/link_list_file.h"
#include "links/value_resolution.h"
#include "platform/system/real_system.h"
#include "platform/text/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kalvora::fuzzing::require;

// links.ini in the fuzzer's scratch folder, and a file that holds the
// appended link alone.
const fs::path& links_file() {
  static const fs::path file = kalvora::fuzzing::scratch_folder() / "links.ini";
  return file;
}
const fs::path& lone_link_file() {
  static const fs::path file = kalvora::fuzzing::scratch_folder() / "lone.ini";
  return file;
}

void write_file(const std::string& bytes) {
  std::ofstream stream(links_file(), std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  stream.close();
  require(static_cast<bool>(stream), "links.ini can't be written");
}

std::string read_file() {
  std::ifstream stream(links_file(), std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

std::optional<kalvora::link_list> read_links_or_nothing(const fs::path& file) {
  try {
    return kalvora::read_links(file, kalvora::platform::real_system());
  } catch (const kalvora::link_file_error&) {
    return std::nullopt;
  }
}

// Returns the link as it reads back from a file that held nothing before
// it, or nothing when it can't be appended there.
std::optional<std::string> lone_link(const std::string& link) {
  fs::remove(lone_link_file());
  try {
    kalvora::append_link(lone_link_file(), link, kalvora::platform::real_system());
  } catch (const kalvora::link_file_error&) {
    return std::nullopt;
  }
  const std::optional<kalvora::link_list> lone = read_links_or_nothing(lone_link_file());
  require(lone && lone->section_found && lone->links.size() == 1,
          "a link appended to no file doesn't read back as the one link");
  return lone->links.front();
}

// True for UTF-8 text of printable characters (no control character, C1
// control or Unicode line or paragraph separator) whose first and last
// characters are visible ASCII, which the file must keep as it stands.
bool is_plain_one_line(std::string_view text) {
  const auto visible = [](char c) { return c > ' ' && c < 0x7F; };
  if (text.empty() || !visible(text.front()) || !visible(text.back())) return false;
  while (!text.empty()) {
    const kalvora::platform::utf8_sequence sequence = kalvora::platform::read_utf8_sequence(text);
    if (sequence.length == 0) return false;
    const char32_t c = sequence.code_point;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) return false;
    text.remove_prefix(sequence.length);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string link = kalvora::fuzzing::take_text(input);
  const std::string bytes(input);
  const std::optional<std::string> alone = lone_link(link);
  if (alone && is_plain_one_line(link))
    require(*alone == link, "a plain one-line link doesn't read back unchanged");
  write_file(bytes);

  const std::optional<kalvora::link_list> before = read_links_or_nothing(links_file());
  if (before) {
    // Each byte of the file stands in at most one link (a DEFAULT entry
    // once, in its place); everything beyond is the references'.
    std::size_t listed = 0;
    for (const std::string& read : before->links) listed += read.size();
    require(listed <= bytes.size() + kalvora::most_referenced_text,
            "the links read hold more than the file and its references' bound");
  }
  try {
    kalvora::append_link(links_file(), link, kalvora::platform::real_system());
  } catch (const kalvora::link_file_error&) {
    require(read_file() == bytes, "a failed append changed links.ini");
    return 0;
  }
  require(alone.has_value(), "a link that a file of its own refused was appended to another");
  if (!before) return 0;
  const std::optional<kalvora::link_list> after = read_links_or_nothing(links_file());
  require(after.has_value(), "links.ini read before the append but not after it");
  require(after->section_found && !after->links.empty() && after->links.back() == *alone,
          "after the append, the new link is not the last one, as it reads on its own");
  // A section made by the append inherits DEFAULT's entries, which the file
  // without it did not list.
  if (!before->section_found) return 0;
  std::vector<std::string> expected = before->links;
  expected.push_back(*alone);
  require(after->links == expected, "after the append, the links are not the old ones and the new one");
  return 0;
}
