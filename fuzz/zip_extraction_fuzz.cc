// Any bytes as an archive, unpacked into a fresh folder. Afterwards nothing
// stands beside that folder, nothing in it is a link or a temporary file, the
// archive is still there, and every member the directory listed was either
// extracted or has its one line. Every file extracted is the data of a
// member that the directory lists at its place, checked by zlib's CRC-32,
// not the reader's: the size and CRC-32 that the member declares; and all of
// them together stay within what the archive may unpack to.
#include "download/zip/byte_source.h"
#include "download/zip/central_directory.h"
#include "download/zip/member_path.h"
#include "download/zip/member_plan.h"
#include "download/zip/zip_extraction.h"
#include "fuzz/fuzz_support.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kalvora::fuzzing::require;

// A file's declared size and CRC-32.
using declared_data = std::pair<std::uint64_t, std::uint32_t>;

void check_folder(const fs::path& around, const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(around))
    require(entry.path() == folder, "something was written beside the extraction folder");
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    require(!entry.is_symlink(), "a link was unpacked");
    require(!kalvora::platform::utf8_from_path(entry.path().filename()).starts_with(".kalvora-"),
            "a temporary file was left behind");
  }
}

// Returns what the directory lets each place in `folder` hold: the size and
// CRC-32 of every file member that may go there; nothing when the directory
// can't be read.
std::map<fs::path, std::vector<declared_data>> declared_files(std::string_view bytes,
                                                              const fs::path& folder) {
  std::map<fs::path, std::vector<declared_data>> files;
  std::vector<kalvora::directory_entry> entries;
  try {
    entries = kalvora::read_central_directory(*kalvora::memory_source(bytes));
  } catch (const kalvora::directory_error&) {
    return files;
  }
  for (const kalvora::directory_entry& entry : entries) {
    const kalvora::member_plan plan = kalvora::plan_member(entry);
    if (plan.refusal || plan.path.is_folder) continue;
    files[kalvora::place_in(folder, plan.path)].emplace_back(entry.uncompressed_size, entry.crc32);
  }
  return files;
}

std::string content_of(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  require(!stream.bad(), "an extracted file can't be read");
  return bytes;
}

std::uint32_t zlib_crc32(const std::string& bytes) {
  uLong crc = crc32(0, nullptr, 0);
  for (std::size_t at = 0; at < bytes.size();) {
    const auto count = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 1 << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), count);
    at += count;
  }
  return static_cast<std::uint32_t>(crc);
}

void check_files(std::string_view bytes, const fs::path& folder, const fs::path& archive,
                 std::size_t extracted) {
  const std::map<fs::path, std::vector<declared_data>> declared = declared_files(bytes, folder);
  std::uint64_t unpacked = 0;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path() == archive) continue;
    ++files;
    const auto listed = declared.find(entry.path());
    require(listed != declared.end(), "a file was extracted that no file member lists");
    const std::string content = content_of(entry.path());
    const declared_data found(content.size(), zlib_crc32(content));
    require(std::find(listed->second.begin(), listed->second.end(), found) != listed->second.end(),
            "an extracted file's size or CRC-32 is not one that a member at its place declares");
    unpacked += content.size();
  }
  require(files <= extracted, "more files are in the folder than members were extracted");
  const std::uint64_t bound = std::max(kalvora::unpacked_bytes_floor,
                                       bytes.size() * kalvora::unpacked_bytes_per_archive_byte);
  require(unpacked <= bound, "the files extracted exceed what the archive may unpack to");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path around = kalvora::fuzzing::scratch_folder() / "run";
  const fs::path folder = around / "Downloads";
  const fs::path archive = folder / "archive.zip";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fs::remove_all(around);
  fs::create_directories(folder);
  {
    std::ofstream stream(archive, std::ios::binary);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(stream), "the archive can't be written");
  }

  std::vector<std::string> lines;
  std::size_t extracted = 0;
  try {
    const kalvora::extraction_summary summary = kalvora::extract_zip(
        archive, folder, /*pinned=*/{},
        [&lines](std::string_view line) { lines.emplace_back(line); }, {},
        kalvora::platform::real_system());
    require(lines.size() + summary.extracted == summary.listed,
            "lines and extracted members don't add up to the members listed");
    extracted = summary.extracted;
  } catch (const kalvora::archive_error& error) {
    require(lines.empty(), "an archive refused whole also had member lines");
    lines.push_back(error.what());
  }
  for (const std::string& line : lines)
    require(line.find_first_of("\r\n") == std::string::npos, "a line holds a line break");
  require(fs::exists(archive), "the archive was replaced");
  check_folder(around, folder);
  check_files(bytes, folder, archive, extracted);
  return 0;
}
