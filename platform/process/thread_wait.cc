#ifdef _WIN32
// Windows' select takes at most this many sockets in each set; a transfer
// watches one or two, and a set's size is spent by its count, not by the
// sockets' numbers.
#define FD_SETSIZE 256
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "platform/process/thread_wait.h"

#include <algorithm>
#include <climits>
#include <map>
#include <system_error>

namespace kalvora::platform {
namespace {

// The milliseconds from now until `until`, rounded up, so that a wait never
// ends just short of its time and comes back for a wait of nothing.
long long milliseconds_until(thread_wait::clock::time_point until) {
  const auto left = until - thread_wait::clock::now();
  if (left <= thread_wait::clock::duration::zero()) return 0;
  return std::chrono::ceil<std::chrono::milliseconds>(left).count();
}

#ifdef _WIN32

[[noreturn]] void throw_socket_failure(const char* what) {
  throw std::system_error(WSAGetLastError(), std::system_category(), what);
}

// Windows Sockets, started for as long as this lives; they count their
// starts, so libcurl's own start and end are not disturbed.
class sockets_started {
 public:
  sockets_started() {
    WSADATA data;
    if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0)
      throw std::system_error(error, std::system_category(), "Windows Sockets would not start");
  }
  ~sockets_started() { WSACleanup(); }
  sockets_started(const sockets_started&) = delete;
  sockets_started& operator=(const sockets_started&) = delete;
};

class owned_socket {
 public:
  explicit owned_socket(SOCKET socket) : socket_(socket) {
    if (socket_ == INVALID_SOCKET) throw_socket_failure("no socket for the thread's wait");
  }
  ~owned_socket() { closesocket(socket_); }
  owned_socket(const owned_socket&) = delete;
  owned_socket& operator=(const owned_socket&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

// select() waits on sockets only, so wake() sends a datagram to a socket of
// the wait's own, connected to itself on the loopback address.
class wake_channel {
 public:
  wake_channel() : socket_(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonblocking = 1;
    if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ioctlsocket(socket_.get(), FIONBIO, &nonblocking) != 0)
      throw_socket_failure("no wake-up channel for the thread's wait");
  }

  SOCKET socket() const { return socket_.get(); }

  // A full buffer already holds a wake-up, so a send that fails loses none.
  void wake() const { static_cast<void>(send(socket_.get(), "w", 1, 0)); }

  void drain() const {
    char bytes[64];
    while (recv(socket_.get(), bytes, sizeof bytes, 0) > 0) {
    }
  }

 private:
  sockets_started started_;
  owned_socket socket_;
};

// Waits at most `milliseconds` for one of `watched` or for `channel`; returns
// the sockets found ready.
std::vector<ready_socket> wait_for_sockets(const wake_channel& channel,
                                           const std::map<socket_number, unsigned>& watched,
                                           long long milliseconds) {
  if (watched.size() + 1 > FD_SETSIZE)
    throw std::system_error(std::make_error_code(std::errc::too_many_files_open),
                            "more sockets to watch than the thread's wait takes");
  fd_set readable;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(channel.socket(), &readable);
  for (const auto& [socket, events] : watched) {
    const SOCKET each = static_cast<SOCKET>(socket);
    if (events & socket_readable) FD_SET(each, &readable);
    if (events & socket_writable) FD_SET(each, &writable);
    // A connection that could not be made is told here, not as writable.
    FD_SET(each, &failed);
  }
  timeval timeout{static_cast<long>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000 * 1000)};
  if (select(0, &readable, &writable, &failed, &timeout) == SOCKET_ERROR)
    throw_socket_failure("the thread's wait failed");
  if (FD_ISSET(channel.socket(), &readable)) channel.drain();
  std::vector<ready_socket> ready;
  for (const auto& [socket, events] : watched) {
    const SOCKET each = static_cast<SOCKET>(socket);
    unsigned found = 0;
    if (FD_ISSET(each, &readable)) found |= socket_readable;
    if (FD_ISSET(each, &writable)) found |= socket_writable;
    if (FD_ISSET(each, &failed)) found = events;
    if (found != 0) ready.push_back({socket, found});
  }
  return ready;
}

#else

class owned_descriptor {
 public:
  explicit owned_descriptor(int descriptor) : descriptor_(descriptor) {}
  ~owned_descriptor() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  owned_descriptor(const owned_descriptor&) = delete;
  owned_descriptor& operator=(const owned_descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// wake() writes a byte into a pipe that every wait polls too.
class wake_channel {
 public:
  wake_channel() : wake_channel(open_pipe()) {}

  int reader() const { return reader_.get(); }

  // A full pipe already holds a wake-up, so a write that fails loses none.
  void wake() const { static_cast<void>(write(writer_.get(), "w", 1)); }

  void drain() const {
    char bytes[64];
    while (read(reader_.get(), bytes, sizeof bytes) > 0) {
    }
  }

 private:
  struct pipe_ends {
    int reader;
    int writer;
  };

  static pipe_ends open_pipe() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(),
                              "no wake-up channel for the thread's wait");
    return {ends[0], ends[1]};
  }

  explicit wake_channel(pipe_ends ends) : reader_(ends.reader), writer_(ends.writer) {}

  owned_descriptor reader_;
  owned_descriptor writer_;
};

// Waits at most `milliseconds` for one of `watched` or for `channel`; returns
// the sockets found ready.
std::vector<ready_socket> wait_for_sockets(const wake_channel& channel,
                                           const std::map<socket_number, unsigned>& watched,
                                           long long milliseconds) {
  std::vector<pollfd> polled;
  polled.reserve(watched.size() + 1);
  polled.push_back({channel.reader(), POLLIN, 0});
  for (const auto& [socket, events] : watched) {
    short asked = 0;
    if (events & socket_readable) asked |= POLLIN;
    if (events & socket_writable) asked |= POLLOUT;
    polled.push_back({static_cast<int>(socket), asked, 0});
  }
  if (poll(polled.data(), polled.size(), static_cast<int>(milliseconds)) < 0) {
    // A signal ends the wait early, as the window's events would.
    if (errno == EINTR) return {};
    throw std::system_error(errno, std::generic_category(), "the thread's wait failed");
  }
  if (polled.front().revents != 0) channel.drain();
  std::vector<ready_socket> ready;
  auto each = watched.begin();
  for (std::size_t index = 1; index < polled.size(); ++index, ++each) {
    const short found = polled[index].revents;
    if (found == 0) continue;
    unsigned events = 0;
    if (found & POLLIN) events |= socket_readable;
    if (found & POLLOUT) events |= socket_writable;
    if (found & (POLLERR | POLLHUP | POLLNVAL)) events = each->second;
    ready.push_back({each->first, events});
  }
  return ready;
}

#endif

class plain_wait final : public thread_wait {
 public:
  clock::time_point now() const override { return clock::now(); }

  void watch(socket_number socket, unsigned events) override {
    if (events == 0)
      watched_.erase(socket);
    else
      watched_[socket] = events;
  }

  std::vector<ready_socket> wait_until(clock::time_point until) override {
    return wait_for_sockets(channel_, watched_,
                            std::min<long long>(milliseconds_until(until), INT_MAX));
  }

  void wake() override { channel_.wake(); }

 private:
  wake_channel channel_;
  std::map<socket_number, unsigned> watched_;
};

}  // namespace

std::unique_ptr<thread_wait> plain_thread_wait() { return std::make_unique<plain_wait>(); }

}  // namespace kalvora::platform
