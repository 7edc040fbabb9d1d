#include "download/fetch/file_download.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "download/fetch/download_messages.h"
#include "download/fetch/link_check.h"
#include "download/fetch/promised_kind.h"
#include "download/fetch/redirect_chain.h"
#include "download/fetch/session_handle.h"
#include "download/fetch/target_file.h"
#include "download/fetch/transfer.h"
#include "download/fetch/transfer_options.h"
#include "platform/files/folders.h"
#include "platform/network/link_sign_in.h"
#include "platform/text/file_names.h"
#include "platform/text/system_message.h"

namespace kalvora {
namespace {

void create_folder(const std::string& destination_folder, const std::string& url) {
  if (const std::error_code error =
          platform::create_folders(platform::path_from_utf8(destination_folder))) {
    throw std::runtime_error("cannot create the folder '" + destination_folder + "' for " +
                             shown_link(url) + ": " + platform::error_text(error));
  }
}

// Throws error_downloading_file with libcurl's reason for a transfer that
// ended in `result`, unless it succeeded.
void check_result(CURLcode result, const std::string& url, const char* error_buffer) {
  if (result == CURLE_OK) return;
  const std::string detail = error_buffer;
  throw error_downloading_file(shown_link(url) + " could not be fetched: " +
                               (detail.empty() ? curl_easy_strerror(result) : detail));
}

// What a saved file's success line is followed by.
struct save_notes {
  // Why the file carries no mark of the internet, if it doesn't.
  std::optional<std::string> unmarked_because;
  // The old file it replaced, where that could not be removed.
  std::optional<std::filesystem::path> old_copy;
};

// Fetches one link into its file; throws error_downloading_file or another
// exception, with the reason.
save_notes fetch(const std::string& url, const std::string& filename,
                 const std::string& destination_folder, download_session& session,
                 const progress_observer& observer) {
  create_folder(destination_folder, url);
  const std::string file_path = destination_folder + platform::path_separator + filename;
  const link_pin pin = check_link(url);

  session_handle& handle = session.get();
  CURL* curl = handle.curl.get();
  transfer state{curl, url, filename, file_path, session.system(),
                 body_sink(url, file_path, observer, session.options().stall_limit,
                           [curl] { return announced_length(curl); })};
  if (pin.present) state.sink.compute_digest();
  if (const promised_kind kind = kind_promised_by(filename); kind != promised_kind::anything)
    state.sink.watch_kind(kind);
  set_transfer_options(handle, state);
  // Before the body, the window hears of no bytes, as while connecting.
  const platform::keep_waiting go_on = [&observer] { return !observer || observer({}); };
  const CURLcode result = fetch_following_redirects(handle, state, go_on);
  if (state.failure) std::rethrow_exception(state.failure);
  check_result(result, url, handle.error_buffer);
  finish_target_file(state, pin);
  return {std::move(state.unmarked_because), std::move(state.old_copy)};
}

// Hands `report` the one line that the outcome of `download`, given the
// link's file name, comes to, and returns whether the file was saved.
template <typename download_step>
bool report_outcome(const std::string& url, const std::string& destination_folder,
                    const std::function<void(std::string_view)>& report,
                    const download_step& download) {
  const std::string filename = file_name_from_link(url);
  std::string line;
  save_notes notes;
  bool saved = false;
  try {
    notes = download(filename);
    line = success_line(filename, destination_folder);
    saved = true;
  } catch (...) {
    line = failure_line(std::current_exception());
  }
  report(line);
  if (notes.unmarked_because)
    report(unmarked_line(filename, destination_folder, *notes.unmarked_because));
  if (notes.old_copy) report(old_copy_line(filename, destination_folder, *notes.old_copy));
  return saved;
}

}  // namespace

std::string file_name_from_link(const std::string& url) {
  const std::string_view path = std::string_view(url).substr(0, url.find_first_of("?#"));
  std::size_t name = path.find_last_of("/\\") + 1;
  // A link without a path ("http://user:pw@host") would otherwise be named
  // after its sign-in, password and all, in every line and on the window.
  if (const std::optional<platform::sign_in_place> sign_in = platform::sign_in_of(url))
    name = std::max(name, std::min(sign_in->end, path.size()));
  return std::string(path.substr(name));
}

bool download_file(const std::string& url, const std::string& destination_folder,
                   const std::function<void(std::string_view)>& report,
                   const platform::system_calls& system) {
  return report_outcome(url, destination_folder, report, [&](const std::string& filename) {
    download_session session(system);
    return fetch(url, filename, destination_folder, session, {});
  });
}

bool download_file(const std::string& url, const std::string& destination_folder,
                   const std::function<void(std::string_view)>& report,
                   download_session& session, const progress_observer& observer) {
  return report_outcome(url, destination_folder, report, [&](const std::string& filename) {
    return fetch(url, filename, destination_folder, session, observer);
  });
}

}  // namespace kalvora
