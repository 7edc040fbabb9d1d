// The connections kept across the links of a run, and how links are fetched.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/system_calls.h"

namespace kalvora {

// A link from which no byte arrives for this long, while connecting or in
// the body, is given up; a slow transfer that keeps moving is never cut.
inline constexpr std::chrono::minutes default_stall_limit{2};

// How the links of a session are fetched; the defaults are the program's.
struct download_options {
  // HTTPS trusts the certificate authority in this PEM file instead of the
  // system's roots, where it is not empty: the tests' servers have one of
  // their own.
  std::filesystem::path certificate_authority_file;
  std::chrono::milliseconds stall_limit = default_stall_limit;
};

// One connection cache kept across the links of a run, so that consecutive
// links on one server reuse its connection. Not thread-safe.
class download_session {
 public:
  // Files are written and replaced through `system`, which must outlive the
  // session. Throws std::runtime_error when libcurl can't start.
  explicit download_session(const platform::system_calls& system, download_options options = {});
  ~download_session();
  download_session(const download_session&) = delete;
  download_session& operator=(const download_session&) = delete;

  // libcurl's handles; see session_handle.h.
  struct handle;
  handle& get() { return *handle_; }

  const download_options& options() const { return options_; }
  const platform::system_calls& system() const { return system_; }

 private:
  std::unique_ptr<handle> handle_;
  download_options options_;
  const platform::system_calls& system_;
};

}  // namespace kalvora
