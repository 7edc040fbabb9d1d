// The download run: fetch every link, then open the installers and unpack
// the archives found in the download folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "download/fetch/download_session.h"
#include "download/fetch/transfer_progress.h"
#include "download/run_tally.h"
#include "platform/process/thread_wait.h"
#include "platform/system_calls.h"

namespace kalvora {

// Told how the run comes along, so a window can show it; the run works
// without one. All calls come from the thread that runs the download.
class download_run_observer {
 public:
  virtual ~download_run_observer() = default;

  // Link `number` of `count` is about to be fetched into `file_name`. Every
  // name that the observer is told is shown as lines show it (shown_name):
  // on one line, its format characters escaped, and cut where a link's name
  // would otherwise take megabytes to lay out.
  virtual void fetching(std::size_t number, std::size_t count,
                        const std::string& file_name);
  // Body bytes of the link being fetched have arrived.
  virtual void receiving(const transfer_progress& progress);
  // The entry `name` of the download folder is being opened or unpacked.
  virtual void opening(const std::string& name);
  virtual void unpacking(const std::string& name);
  // Asked often while the run works, also in the middle of unpacking a large
  // archive, and each time one of the run's waits ends early, as after the
  // window's events; once it answers false the run stops where it stands: the
  // transfer under way counts as broken off and nothing further is opened or
  // unpacked.
  virtual bool keep_going();
};

// A file that another program holds is tried again for about 2 seconds;
// all such pauses of one run add up to at most this, so that a run whose
// files stay held (an archive's members beside a running installer) ends
// in moments, while many files that a scanner holds briefly each still
// wait their turn.
inline constexpr std::chrono::seconds default_held_file_wait{30};

// What a run reads, writes and goes through, formed by its caller; the
// program forms them once from its working directory.
struct download_run_inputs {
  // The link list file: "links.ini".
  std::filesystem::path link_file;
  // The folder each link is fetched into, as download_file is handed it and
  // its lines show it (UTF-8): "./Downloads".
  std::string download_folder;
  // The same folder as the run lists it, the start of every path it opens or
  // unpacks (UTF-8): the working directory's absolute path, the separator and
  // "Downloads".
  std::string listed_folder;
  // How links are fetched: the trusted authority, the stall limit; its wait
  // is the run's own below.
  download_options fetching;
  // The desktop's opener, the replace call and the disk's room; must outlive
  // the run.
  const platform::system_calls& system;
  // The longest that the run's pauses for held files add up to; the window
  // is served and asked whether to go on throughout them.
  std::chrono::milliseconds held_file_wait = default_held_file_wait;
  // Where the run waits, on the network, for a held file or for the proxy's
  // script: the window's event loop, whose events then wake each wait, and
  // which must outlive the run; none for the system's own poll.
  platform::thread_wait* wait = nullptr;
};

// Runs everything but taking the screen down and building it again: reads
// the link list file, reports the list of links, fetches each link into the
// download folder, then goes once through the listed folder. Every outcome
// and failure is handed to `report` as one line and the run goes on; the
// last line counts what the run did (run_summary_line), also when it was
// stopped or broke off. Returns those counts; throws nothing but what
// `report` or `observer` throw.
run_tally run_download(const download_run_inputs& inputs,
                  const std::function<void(std::string_view)>& report,
                  download_run_observer& observer);

}  // namespace kalvora
