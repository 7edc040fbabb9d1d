// The connections kept across the links of a run, and how links are fetched.
#pragma once

#include <memory>

#include "download/fetch/download_options.h"
#include "platform/system_calls.h"

namespace kalvora {

struct session_handle;

// One connection cache kept across the links of a run, so that consecutive
// links on one server reuse its connection. Not thread-safe.
class download_session {
 public:
  // Files are written and replaced through `system`, which must outlive the
  // session. Throws std::runtime_error when libcurl can't start, and
  // std::system_error when no wait can be made.
  explicit download_session(const platform::system_calls& system, download_options options = {});
  ~download_session();
  download_session(const download_session&) = delete;
  download_session& operator=(const download_session&) = delete;

  // libcurl's handles; see session_handle.h.
  session_handle& get() { return *handle_; }

  const download_options& options() const { return options_; }
  const platform::system_calls& system() const { return system_; }

 private:
  std::unique_ptr<session_handle> handle_;
  download_options options_;
  const platform::system_calls& system_;
};

}  // namespace kalvora
