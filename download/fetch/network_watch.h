// What libcurl asks the transfer loop to watch: its sockets, through the
// wait, and its timer.
#pragma once

#include <exception>
#include <optional>

#include "platform/process/thread_wait.h"

namespace kalvora {

// Shared by libcurl's socket and timer callbacks and the transfer loop.
struct network_watch {
  // Where the transfers wait; it outlives the session.
  platform::thread_wait* wait = nullptr;
  // When libcurl wants to be told that its time has come, if it does.
  std::optional<platform::thread_wait::clock::time_point> timer;
  // A failure in a callback, which no exception may leave: rethrown once
  // libcurl has returned.
  std::exception_ptr failure;
};

}  // namespace kalvora
