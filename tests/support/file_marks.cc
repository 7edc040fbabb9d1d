/*
 * Stores where a download came from on the file itself and reads it back directly through the
 * operating system: in a named stream on Windows, in an extended attribute elsewhere. The probe,
 * the writer and the reader share one stream or attribute name, so a folder that passes the probe
 * can take the mark that the writer makes. The expected mark holds a zone only where the reader
 * can find one, so the two can be compared with ==.
 */
#include "tests/support/file_marks.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "tests/support/wine.h"

#ifndef _WIN32
#include <sys/xattr.h>

#include <cerrno>
#endif

namespace kalvora::testing {
namespace {

#ifdef _WIN32
std::filesystem::path zone_stream(const std::filesystem::path& file) {
  // Appended to the native string, since operator/ would put a separator before the colon and name
  // a file inside `file`.
  return std::filesystem::path(file.native() + L":Zone.Identifier");
}

std::size_t entry_count(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}
#else
constexpr const char* origin_attribute = "user.xdg.origin.url";
#endif

}  // namespace

std::optional<std::string> marks_unsupported_in(const std::filesystem::path& folder) {
  if (running_under_wine()) return std::string(wine_keeps_no_marks);
  const std::filesystem::path probe = folder / "mark-probe.txt";
  std::ofstream(probe, std::ios::binary) << "probe";
  std::optional<std::string> reason;
#ifdef _WIN32
  // A volume without named streams either refuses the name or, as Wine
  // would, makes a second file of it beside the probe.
  const std::size_t before = entry_count(folder);
  std::ofstream stream(zone_stream(probe), std::ios::binary);
  stream << "[ZoneTransfer]\r\nZoneId=3\r\n";
  stream.close();
  // The stream is closed first, so a write refused at the flush shows here too. The count was
  // taken with the probe in place: in an empty folder it stays 1 for a real stream and becomes 2
  // for a second file.
  if (!stream || entry_count(folder) != before)
    reason = "this volume holds no named streams, so no Zone.Identifier mark";
#else
  if (setxattr(probe.c_str(), origin_attribute, "probe", 5, 0) != 0)
    reason = "this file system holds no user extended attributes (" +
             std::generic_category().message(errno) + "), so no mark of the internet";
#endif
  std::error_code ignored;
  // The overload with an error code doesn't throw, so a probe that can't be removed doesn't hide
  // the answer.
  std::filesystem::remove(probe, ignored);
  return reason;
}

void write_file_mark(const std::filesystem::path& file, int zone, const std::string& url) {
#ifdef _WIN32
  std::ofstream stream(zone_stream(file), std::ios::binary | std::ios::trunc);
  stream << "[ZoneTransfer]\r\nZoneId=" << zone << "\r\nHostUrl=" << url << "\r\n";
  stream.close();
  if (!stream) throw std::runtime_error("cannot write the Zone.Identifier stream of " + file.string());
#else
  (void)zone;
  if (setxattr(file.c_str(), origin_attribute, url.data(), url.size(), 0) != 0)
    throw std::runtime_error("cannot set " + std::string(origin_attribute) + " on " + file.string());
#endif
}

std::optional<file_mark> read_file_mark(const std::filesystem::path& file) {
#ifdef _WIN32
  std::ifstream stream(zone_stream(file), std::ios::binary);
  if (!stream) return std::nullopt;
  file_mark mark;
  std::string line;
  while (std::getline(stream, line)) {
    // getline stops at "\n" and leaves the "\r" before it, which would otherwise end up in the
    // address.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Searching backwards from position 0 tests for a prefix: "ZoneId=3" loses its 7 leading
    // characters and gives 3. std::stoi throws when no number follows.
    if (line.rfind("ZoneId=", 0) == 0) mark.zone = std::stoi(line.substr(7));
    if (line.rfind("HostUrl=", 0) == 0) mark.url = line.substr(8);
  }
  return mark;
#else
  // A size of 0 asks for the value's length without copying it. Any failure here, not just a
  // missing attribute, reads as no mark.
  const ssize_t size = getxattr(file.c_str(), origin_attribute, nullptr, 0);
  if (size < 0) return std::nullopt;
  std::vector<char> value(static_cast<std::size_t>(size));
  const ssize_t read = getxattr(file.c_str(), origin_attribute, value.data(), value.size());
  if (read < 0) return std::nullopt;
  // The second call's count is used, as the value may have become shorter in between; one that
  // grew makes that call fail instead.
  return file_mark{std::nullopt, std::string(value.data(), static_cast<std::size_t>(read))};
#endif
}

file_mark internet_mark(const std::string& url) {
#ifdef _WIN32
  return {3, url};
#else
  return {std::nullopt, url};
#endif
}

}  // namespace kalvora::testing
