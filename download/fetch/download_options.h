// How the links of a session are fetched.
#pragma once

#include <chrono>
#include <filesystem>

#include "platform/process/thread_wait.h"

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
  // Where the transfers wait on the network: the window's event loop, which
  // must outlive the session; none for the system's own poll, which the
  // session then keeps for itself.
  platform::thread_wait* wait = nullptr;
};

}  // namespace kalvora
