#include "download/download_run.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>
#include <vector>

#include "download/fetch/download_messages.h"
#include "download/fetch/file_download.h"
#include "download/fetch/link_pin.h"
#include "download/list_line.h"
#include "download/run_messages.h"
#include "download/zip/zip_extraction.h"
#include "links/link_list_file.h"
#include "platform/files/folders.h"
#include "platform/files/path_kind.h"
#include "platform/placing/held_file_pauses.h"
#include "platform/placing/stale_copies.h"
#include "platform/text/ascii_case.h"
#include "platform/text/file_names.h"
#include "platform/text/message_line.h"
#include "platform/text/system_message.h"

namespace kalvora {

void download_run_observer::fetching(std::size_t, std::size_t, const std::string&) {}
void download_run_observer::receiving(const transfer_progress&) {}
void download_run_observer::opening(const std::string&) {}
void download_run_observer::unpacking(const std::string&) {}
bool download_run_observer::keep_going() { return true; }

namespace {

using line_reporter = std::function<void(std::string_view)>;

// Passes everything on to the run's observer, and keeps whether it ever
// asked the run to stop: it may answer deep inside a transfer, a pause or an
// unpacking, which then end as if they had failed.
class stop_watch : public download_run_observer {
 public:
  explicit stop_watch(download_run_observer& observer) : observer_(observer) {}

  void fetching(std::size_t number, std::size_t count, const std::string& file_name) override {
    observer_.fetching(number, count, file_name);
  }
  void receiving(const transfer_progress& progress) override { observer_.receiving(progress); }
  void opening(const std::string& name) override { observer_.opening(name); }
  void unpacking(const std::string& name) override { observer_.unpacking(name); }
  bool keep_going() override {
    if (!observer_.keep_going()) stopped_ = true;
    return !stopped_;
  }

  bool stopped() const { return stopped_; }

 private:
  download_run_observer& observer_;
  bool stopped_ = false;
};

// What the run does with a file of the download folder, by its name.
enum class entry_kind { installer, archive, other };

entry_kind kind_by_name(const std::string& name) {
  const auto ends_with = [&name](std::string_view ending) {
    return platform::ends_with_ignoring_ascii_case(name, ending);
  };
  if (ends_with(".exe") || ends_with(".msi")) return entry_kind::installer;
  if (ends_with(".zip")) return entry_kind::archive;
  return entry_kind::other;
}

std::vector<std::string> read_links_list(const std::filesystem::path& link_file,
                                         const platform::system_calls& system,
                                         const line_reporter& report) {
  try {
    link_list links = read_links(link_file, system);
    if (!links.section_found) {
      report(section_not_found_line());
      return {};
    }
    report(list_line(links.links));
    return std::move(links.links);
  } catch (const link_file_error& error) {
    // Its keys and sections are the file's own text.
    report(platform::one_line(error.what()));
    return {};
  }
}

void fetch_links(const std::vector<std::string>& links_list, const download_run_inputs& inputs,
                 const line_reporter& report, download_run_observer& observer,
                 run_tally& tally) {
  tally.links = links_list.size();
  download_session session(inputs.system, inputs.fetching);
  const progress_observer progress = [&observer](const transfer_progress& progress) {
    observer.receiving(progress);
    return observer.keep_going();
  };
  for (std::size_t index = 0; index < links_list.size(); ++index) {
    if (!observer.keep_going()) return;
    const std::string& link = links_list[index];
    observer.fetching(index + 1, links_list.size(), shown_name(file_name_from_link(link)));
    if (download_file(link, inputs.download_folder, report, session, progress))
      ++tally.saved;
    else
      ++tally.failed;
  }
}

// The names in the download folder, in the order the file system gives
// them, hidden ones included. A folder that isn't there lists as empty.
std::vector<std::string> list_folder(const std::string& directory, const line_reporter& report) {
  std::vector<std::string> names;
  const std::filesystem::path folder = platform::path_from_utf8(directory);
  std::error_code error;
  if (platform::kind_of(folder, error) == platform::path_kind::missing && !error) return names;
  for (const platform::folder_entry& entry : platform::folder_entries(folder, error))
    names.push_back(platform::utf8_from_path(entry.name));
  if (error) report(listing_failure_line(directory, platform::error_text(error)));
  return names;
}

// Returns whether the desktop started it.
bool open_installer(const std::string& path, const platform::system_calls& system,
                    const line_reporter& report) {
  const auto problem = system.open_file(platform::path_from_utf8(path));
  if (problem) report(opening_failure_line(path, *problem));
  return !problem;
}

// The names that the run's pinned links save under, a link whose pin is
// malformed included: its user meant that file to be the pinned one, and
// the shell opens whatever stands there, a download that failed or was
// refused leaving the place to anything else.
pinned_names pinned_in(const std::vector<std::string>& links_list) {
  pinned_names names;
  for (const std::string& link : links_list)
    if (pin_of(link).present) names.push_back(file_name_from_link(link));
  return names;
}

void unpack_archive(const std::string& path, const download_run_inputs& inputs,
                    const pinned_names& pinned, const line_reporter& report,
                    stop_watch& observer, run_tally& tally) {
  try {
    const extraction_summary unpacked = extract_zip(
        platform::path_from_utf8(path), platform::path_from_utf8(inputs.listed_folder), pinned,
        report, [&observer] { return observer.keep_going(); }, inputs.system);
    // Members after the stop were neither extracted nor reported.
    if (observer.stopped()) {
      ++tally.archives_unpacked_in_part;
      return;
    }
    ++tally.archives_unpacked;
    tally.archived_files_failed += unpacked.listed - unpacked.extracted;
  } catch (const archive_error& error) {
    report(error.what());
    ++tally.archives_failed;
  }
}

void handle_entry(const std::string& name, const download_run_inputs& inputs,
                  const pinned_names& pinned, const line_reporter& report,
                  stop_watch& observer, run_tally& tally) {
  const std::string& directory = inputs.listed_folder;
  const std::string path = directory + platform::path_separator + name;
  switch (kind_by_name(name)) {
    case entry_kind::installer:
      observer.opening(shown_name(name));
      if (open_installer(path, inputs.system, report))
        ++tally.installers_started;
      else
        ++tally.installers_not_started;
      break;
    case entry_kind::archive:
      observer.unpacking(shown_name(name));
      unpack_archive(path, inputs, pinned, report, observer, tally);
      break;
    case entry_kind::other:
      break;
  }
}

// An earlier run may have left copies behind: an installer that was still
// running when its new copy took its place can't be removed on Windows, and
// a run that was killed leaves its partial downloads. They carry names of
// the program's own and go before this run writes anything.
void remove_earlier_copies(const download_run_inputs& inputs) {
  const std::filesystem::path link_folder = inputs.link_file.parent_path();
  platform::remove_stale_copies(link_folder.empty() ? std::filesystem::path(".") : link_folder,
                                platform::sweep_depth::folder_only, platform::process_running,
                                inputs.system);
  platform::remove_stale_copies(platform::path_from_utf8(inputs.listed_folder),
                                platform::sweep_depth::with_subfolders, platform::process_running,
                                inputs.system);
}

// Runs everything but the last line, counting into `tally`.
void run_counted(const download_run_inputs& given, const line_reporter& report,
                 stop_watch& observer, run_tally& tally) {
  try {
    std::unique_ptr<platform::thread_wait> own_wait;
    platform::thread_wait* wait = given.wait;
    if (!wait) {
      own_wait = platform::plain_thread_wait();
      wait = own_wait.get();
    }
    // Every pause for a held file waits where the transfers wait, asks the
    // same question as a transfer does, and draws on one bound for the
    // whole run.
    const platform::system_calls system = platform::with_run_pauses(
        given.system, *wait, [&observer] { return observer.keep_going(); }, given.held_file_wait);
    download_options fetching = given.fetching;
    fetching.wait = wait;
    const download_run_inputs inputs{.link_file = given.link_file,
                                     .download_folder = given.download_folder,
                                     .listed_folder = given.listed_folder,
                                     .fetching = fetching,
                                     .system = system,
                                     .held_file_wait = given.held_file_wait,
                                     .wait = wait};
    remove_earlier_copies(inputs);
    const std::vector<std::string> links_list =
        read_links_list(inputs.link_file, inputs.system, report);
    fetch_links(links_list, inputs, report, observer, tally);
    if (!observer.keep_going()) return;
    const pinned_names pinned = pinned_in(links_list);
    for (const std::string& name : list_folder(inputs.listed_folder, report)) {
      if (!observer.keep_going()) return;
      handle_entry(name, inputs, pinned, report, observer, tally);
    }
  } catch (const std::exception& error) {
    report(unexpected_error_line(error.what()));
    tally.end = run_end::broken_off;
  }
}

}  // namespace

run_tally run_download(const download_run_inputs& inputs, const line_reporter& report,
                       download_run_observer& observer) {
  stop_watch watched(observer);
  run_tally tally;
  run_counted(inputs, report, watched, tally);
  if (tally.end == run_end::finished && watched.stopped()) tally.end = run_end::stopped;
  report(run_summary_line(tally));
  return tally;
}

}  // namespace kalvora
