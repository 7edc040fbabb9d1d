// The download run: fetch every link, then open the installers and unpack
// the archives found in the download folder.
#pragma once

#include <cstddef>
#include <string>

#include "download/file_download.h"

namespace kalvora {

// Told how the run comes along, so a window can show it; the run works
// without one. All calls come from the thread that runs the download.
class download_run_observer {
 public:
  virtual ~download_run_observer() = default;

  // Link `number` of `count` is about to be fetched into `file_name`.
  virtual void fetching(std::size_t number, std::size_t count,
                        const std::string& file_name);
  // Body bytes of the link being fetched have arrived.
  virtual void receiving(const transfer_progress& progress);
  // The entry `name` of the download folder is being opened or unpacked.
  virtual void opening(const std::string& name);
  virtual void unpacking(const std::string& name);
  // Asked often while the run works, also in the middle of unpacking a large
  // archive; once it answers false the run stops where it stands: the
  // transfer under way counts as broken off and nothing further is opened or
  // unpacked.
  virtual bool keep_going();
};

// Runs everything but taking the screen down and building it again: reads
// links.ini, prints the list of links, fetches each link into ./Downloads,
// then goes once through the folder. Every failure is printed as one console
// line and the run goes on; never throws.
void run_download(download_run_observer& observer);

}  // namespace kalvora
