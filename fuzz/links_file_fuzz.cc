// Any bytes as links.ini. Reading never crashes or hangs; where the file
// reads, a link appended to it reads back after the links it held, and an
// append that fails leaves the file's bytes as they were.
#include "fuzz/fuzz_support.h"
#include "links/link_list_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using kalvora::fuzzing::require;

// The input's first byte picks the link to append: a "%", a reference's
// spelling, non-ASCII text and the comment and section characters are what
// the file's own syntax could mistake.
const std::string appended_links[] = {
    "https://example.com/setup.exe",
    "http://example.com/100%25%%/%(name)s.zip",
    "https://例え.jp/naïve €.msi",
    "a;b#c [links] key = value",
};

// links.ini in the fuzzer's scratch folder.
const fs::path& links_file() {
  static const fs::path file = kalvora::fuzzing::scratch_folder() / "links.ini";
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

std::optional<kalvora::link_list> read_links_or_nothing() {
  try {
    return kalvora::read_links(links_file());
  } catch (const kalvora::link_file_error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string& link = appended_links[data[0] % std::size(appended_links)];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  write_file(bytes);

  const std::optional<kalvora::link_list> before = read_links_or_nothing();
  try {
    kalvora::append_link(links_file(), link);
  } catch (const kalvora::link_file_error&) {
    require(read_file() == bytes, "a failed append changed links.ini");
    return 0;
  }
  if (!before) return 0;
  const std::optional<kalvora::link_list> after = read_links_or_nothing();
  require(after.has_value(), "links.ini read before the append but not after it");
  require(after->section_found && !after->links.empty() && after->links.back() == link,
          "after the append, the new link is not the last one");
  // A section made by the append inherits DEFAULT's entries, which the file
  // without it did not list.
  if (!before->section_found) return 0;
  std::vector<std::string> expected = before->links;
  expected.push_back(link);
  require(after->links == expected, "after the append, the links are not the old ones and the new one");
  return 0;
}
