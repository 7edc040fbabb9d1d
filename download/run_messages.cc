/*
 * Builds each line from its arguments alone, keeping no state between calls. The closing line is
 * put together from how the run ended, what became of the links and what the folder gave. The last
 * two gather their phrases in a list before joining them, so a count left out leaves no stray
 * comma.
 */
#include "download/run_messages.h"

#include <vector>

#include "platform/text/message_line.h"

namespace kalvora {

std::string section_not_found_line() { return "Section 'links' not found."; }

std::string listing_failure_line(std::string_view folder, std::string_view reason) {
  return platform::one_line("Error listing the folder '" + std::string(folder) + "': " +
                            std::string(reason));
}

std::string opening_failure_line(std::string_view path, std::string_view reason) {
  return platform::one_line("Error opening '" + std::string(path) + "': " + std::string(reason));
}

namespace {

// "1 link", "2 links".
std::string counted(std::size_t count, std::string_view noun) {
  // Only a count of one goes without the "s", so the noun must be one whose plural merely adds it.
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string links_part(const run_tally& tally) {
  if (tally.links == 0) return "no links";
  std::vector<std::string> parts = {counted(tally.links, "link"),
                                    std::to_string(tally.saved) + " saved"};
  if (tally.failed > 0) parts.push_back(std::to_string(tally.failed) + " failed");
  const std::size_t reached = tally.saved + tally.failed;
  // Compared before subtracting, as the counts are unsigned and the difference would wrap if more
  // were reached than listed. With 12 links, 7 saved and 2 failed, 9 were reached and "3 not
  // fetched" is added.
  if (reached < tally.links) parts.push_back(std::to_string(tally.links - reached) + " not fetched");
  return joined(parts);
}

std::string folder_part(const run_tally& tally) {
  std::vector<std::string> parts;
  if (tally.installers_started > 0)
    parts.push_back(counted(tally.installers_started, "installer") + " started");
  if (tally.installers_not_started > 0)
    parts.push_back(counted(tally.installers_not_started, "installer") + " not started");
  if (tally.archives_unpacked > 0) {
    parts.push_back(counted(tally.archives_unpacked, "archive") + " unpacked");
    // Told only after the unpacked archives that "its" or "their" refers to: 2 archives with 3
    // failures give "2 archives unpacked, 3 of their files failed".
    if (tally.archived_files_failed > 0)
      parts.push_back(std::to_string(tally.archived_files_failed) +
                      (tally.archives_unpacked == 1 ? " of its" : " of their") + " files failed");
  }
  if (tally.archives_failed > 0)
    parts.push_back(counted(tally.archives_failed, "archive") + " failed");
  if (tally.archives_unpacked_in_part > 0)
    parts.push_back(counted(tally.archives_unpacked_in_part, "archive") + " unpacked in part");
  return parts.empty() ? "nothing started or unpacked" : joined(parts);
}

std::string_view ending(run_end end) {
  switch (end) {
    case run_end::stopped:
      return "Download stopped";
    case run_end::broken_off:
      return "Download broke off";
    case run_end::finished:
      // Leaves the switch for the return below it, which also serves a value that is none of the
      // enumerators.
      break;
  }
  return "Download finished";
}

}  // namespace

std::string run_summary_line(const run_tally& tally) {
  return std::string(ending(tally.end)) + ": " + links_part(tally) + "; " + folder_part(tally);
}

}  // namespace kalvora
