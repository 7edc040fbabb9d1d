// Where the program's thread waits, for sockets, a moment or another
// thread's word, with the window on that thread served meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace kalvora::platform {

// A socket as the system numbers it: a file descriptor, or Windows' SOCKET.
using socket_number = std::intptr_t;

// What a socket is watched for, and what it was found ready for; or-ed.
enum socket_events : unsigned {
  socket_readable = 1,
  socket_writable = 2,
};

struct ready_socket {
  socket_number socket;
  // What of the watched events the socket is ready for. An error or a
  // hang-up counts as all of them, so that the socket's owner reads or
  // writes and meets it there.
  unsigned events;
};

// The one place where the program's thread waits. A window's event loop is
// one (app/), which serves the window's events while it waits; a thread
// without a window waits in the system's own poll (plain_thread_wait). All
// calls but wake() come from the thread that waits.
class thread_wait {
 public:
  using clock = std::chrono::steady_clock;

  virtual ~thread_wait() = default;

  // The time as the waits reckon it.
  virtual clock::time_point now() const = 0;

  // From now on a wait also ends once `socket` is ready for `events`
  // (socket_readable, socket_writable or both); 0 stops watching it, which
  // must happen before the socket is closed.
  virtual void watch(socket_number socket, unsigned events) = 0;

  // Waits until a watched socket is ready, `until` has come, wake() has been
  // called since the last wait ended, or the window has served events,
  // which the caller then looks at (one may have closed the window); returns
  // the sockets found ready, none for the other reasons. Returns at once,
  // the window's waiting events served, when `until` has passed.
  virtual std::vector<ready_socket> wait_until(clock::time_point until) = 0;

  // Ends the wait under way, or else the next one. The one call that may
  // come from another thread, while the wait lives.
  virtual void wake() = 0;
};

// The wait of a thread without a window: the system's poll of the watched
// sockets and of a channel of its own that wake() writes to. Throws
// std::system_error when the system can't make that channel.
std::unique_ptr<thread_wait> plain_thread_wait();

}  // namespace kalvora::platform
