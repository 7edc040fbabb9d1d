// Any bytes as an archive, unpacked into a fresh folder. Afterwards nothing
// stands beside that folder, nothing in it is a link or a temporary file, the
// archive is still there, and every member the directory listed was either
// extracted or has its one line.
#include "download/zip/zip_extraction.h"
#include "fuzz/fuzz_support.h"
#include "platform/file_names.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kalvora::fuzzing::require;

void check_folder(const fs::path& around, const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(around))
    require(entry.path() == folder, "something was written beside the extraction folder");
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    require(!entry.is_symlink(), "a link was unpacked");
    require(!kalvora::platform::utf8_from_path(entry.path().filename()).starts_with(".kalvora-"),
            "a temporary file was left behind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path around = kalvora::fuzzing::scratch_folder() / "run";
  const fs::path folder = around / "Downloads";
  const fs::path archive = folder / "archive.zip";
  fs::remove_all(around);
  fs::create_directories(folder);
  {
    std::ofstream stream(archive, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    require(static_cast<bool>(stream), "the archive can't be written");
  }

  std::vector<std::string> lines;
  try {
    const kalvora::extraction_summary summary = kalvora::extract_zip(
        archive, folder, [&lines](std::string_view line) { lines.emplace_back(line); });
    require(lines.size() + summary.extracted == summary.listed,
            "lines and extracted members don't add up to the members listed");
  } catch (const kalvora::archive_error& error) {
    require(lines.empty(), "an archive refused whole also had member lines");
    lines.push_back(error.what());
  }
  for (const std::string& line : lines)
    require(line.find_first_of("\r\n") == std::string::npos, "a line holds a line break");
  require(fs::exists(archive), "the archive was replaced");
  check_folder(around, folder);
  return 0;
}
