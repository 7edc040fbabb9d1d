#include "download/download_run.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "download/list_line.h"
#include "download/zip/zip_extraction.h"
#include "links/link_list_file.h"
#include "platform/console.h"
#include "platform/file_names.h"
#include "platform/shell_open.h"

namespace kalvora {

void download_run_observer::fetching(std::size_t, std::size_t, const std::string&) {}
void download_run_observer::receiving(const transfer_progress&) {}
void download_run_observer::opening(const std::string&) {}
void download_run_observer::unpacking(const std::string&) {}
bool download_run_observer::keep_going() { return true; }

namespace {

const std::string target_directory = "./Downloads";

enum class entry_kind { installer, archive, other };

entry_kind kind_of(const std::string& name) {
  const auto ends_with = [&name](std::string_view ending) {
    if (name.size() < ending.size()) return false;
    return std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char expected, char actual) {
                        return expected == (actual >= 'A' && actual <= 'Z' ? actual - 'A' + 'a' : actual);
                      });
  };
  if (ends_with(".exe") || ends_with(".msi")) return entry_kind::installer;
  if (ends_with(".zip")) return entry_kind::archive;
  return entry_kind::other;
}

std::vector<std::string> read_links_list() {
  try {
    link_list links = read_links();
    if (!links.section_found) {
      platform::print_console_line("Section 'links' not found.");
      return {};
    }
    platform::print_console_line(list_line(links.links));
    return std::move(links.links);
  } catch (const link_file_error& error) {
    platform::print_console_line(error.what());
    return {};
  }
}

// The names in the download folder, in the order the file system gives
// them, hidden ones included. A folder that isn't there lists as empty.
std::vector<std::string> list_folder(const std::string& directory) {
  std::vector<std::string> names;
  const std::filesystem::path folder = platform::path_from_utf8(directory);
  std::error_code error;
  if (!std::filesystem::exists(folder, error) && !error) return names;
  std::filesystem::directory_iterator entries(folder, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
    names.push_back(platform::utf8_from_path(entries->path().filename()));
  if (error)
    platform::print_console_line("Error listing the folder '" + directory + "': " + error.message());
  return names;
}

void handle_entry(const std::string& directory, const std::string& name,
                  download_run_observer& observer) {
  const std::string path = directory + platform::path_separator + name;
  switch (kind_of(name)) {
    case entry_kind::installer:
      observer.opening(name);
      if (const auto problem = platform::open_with_default_action(platform::path_from_utf8(path)))
        platform::print_console_line("Error opening '" + path + "': " + *problem);
      break;
    case entry_kind::archive:
      observer.unpacking(name);
      try {
        extract_zip(platform::path_from_utf8(path), platform::path_from_utf8(directory),
                    [](std::string_view line) { platform::print_console_line(line); },
                    [&observer] { return observer.keep_going(); });
      } catch (const archive_error& error) {
        platform::print_console_line(error.what());
      }
      break;
    case entry_kind::other:
      break;
  }
}

}  // namespace

void run_download(download_run_observer& observer) {
  try {
    const std::vector<std::string> links_list = read_links_list();

    download_session session;
    const progress_observer progress = [&observer](const transfer_progress& progress) {
      observer.receiving(progress);
      return observer.keep_going();
    };
    for (std::size_t index = 0; index < links_list.size(); ++index) {
      if (!observer.keep_going()) return;
      const std::string& link = links_list[index];
      observer.fetching(index + 1, links_list.size(), file_name_from_link(link));
      download_file(link, target_directory, session, progress);
    }
    if (!observer.keep_going()) return;

    const std::string directory =
        platform::utf8_from_path(std::filesystem::current_path()) + platform::path_separator + "Downloads";
    for (const std::string& name : list_folder(directory)) {
      if (!observer.keep_going()) return;
      handle_entry(directory, name, observer);
    }
  } catch (const std::exception& error) {
    platform::print_console_line(std::string("An unexpected error occurred: ") + error.what());
  }
}

}  // namespace kalvora
