/*
 * Makes writes run out of room, either by replacing a callable in a system_calls value or, off
 * Windows, by running the write in a forked child with a file size limit. The child sends one
 * letter and perhaps a message through a pipe, and the parent turns that into a return value or an
 * exception. On Windows the same question is answered in this process with the replaced write
 * call.
 */
#include "tests/support/full_disk.h"

#include "platform/system/real_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace kalvora::testing {

void fill_disk_after(platform::system_calls& system, std::uint64_t room) {
  system.write_file = [room](std::FILE* file, const char* data, std::size_t size) {
    // A staged file's stream has no buffer, so its position is what it holds.
    const long position = std::ftell(file);
    // ftell gives -1 for a stream without a position, which counts as holding nothing.
    const std::uint64_t held = position < 0 ? 0 : static_cast<std::uint64_t>(position);
    // The inner min keeps the unsigned subtraction from wrapping once the file holds more than
    // `room`. With room 10, held 8 and size 5, 2 bytes are allowed; with held 12, none.
    const std::size_t allowed =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, room - std::min(room, held)));
    const std::size_t written = allowed > 0 ? std::fwrite(data, 1, allowed, file) : 0;
    // The part that fits is still written, so the caller sees a short count together with errno.
    if (written < size) errno = ENOSPC;
    return written;
  };
}

void leave_room(platform::system_calls& system, const std::filesystem::path& folder,
                std::uint64_t room) {
  // `equivalent` compares the folders themselves, so another spelling of the same folder matches
  // too. An error in either check gives false and so no answer.
  system.free_space = [folder, room](const std::filesystem::path& asked) {
    std::error_code unknown;
    return std::filesystem::is_directory(asked, unknown) &&
                   std::filesystem::equivalent(asked, folder, unknown)
               ? std::optional<std::uint64_t>(room)
               : std::nullopt;
  };
}

#ifdef _WIN32
const char* const full_disk_reason = "No space left on device";

std::optional<std::string> failure_on_full_disk(
    std::uint64_t room, const std::function<void(const platform::system_calls&)>& write) {
  platform::system_calls full = platform::real_system();
  fill_disk_after(full, room);
  try {
    write(full);
    return std::nullopt;
  } catch (const std::exception& error) {
    return error.what();
  }
}
#else
const char* const full_disk_reason = "File too large";

namespace {

// The child's answer: "R" when `write` returned, "T" and the message when it
// threw.
[[noreturn]] void run_child(int answer, std::uint64_t room,
                            const std::function<void(const platform::system_calls&)>& write) {
  // A third answer, "E" and a message, means that the child couldn't do its job; the parent throws
  // it rather than returning it as the failure of `write`.
  std::string message = "R";
  // Ignored, SIGXFSZ no longer kills the process, and the write that would
  // pass the limit fails with EFBIG instead.
  const rlimit limit{static_cast<rlim_t>(room), static_cast<rlim_t>(room)};
  // Lowering the hard limit can't be undone by an unprivileged process, which is why this runs in
  // the child. The limit counts for regular files, so the answer still gets through the pipe.
  if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    message = "Ecannot limit the file size";
  } else {
    try {
      write(platform::real_system());
    } catch (const std::exception& error) {
      message = std::string("T") + error.what();
    } catch (...) {
      message = "Ea non-standard exception";
    }
  }
  std::size_t sent = 0;
  // A pipe may take just a part of a long message, so the rest is sent from where the last write
  // stopped.
  while (sent < message.size()) {
    const ssize_t count = ::write(answer, message.data() + sent, message.size() - sent);
    if (count <= 0) _exit(2);
    sent += static_cast<std::size_t>(count);
  }
  // _exit skips exit handlers and stdio flushing, so the output buffered before the fork isn't
  // printed a second time.
  _exit(0);
}

}  // namespace

std::optional<std::string> failure_on_full_disk(
    std::uint64_t room, const std::function<void(const platform::system_calls&)>& write) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("cannot make a pipe for the child");
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    throw std::runtime_error("cannot fork a child for the full disk");
  }
  if (child == 0) {
    close(pipe_ends[0]);
    run_child(pipe_ends[1], room, write);
  }
  // While the parent holds a writing end, read can't report the end of the pipe, and the loop
  // below would wait forever.
  close(pipe_ends[1]);
  std::string answer;
  char buffer[4096];
  for (;;) {
    // Read to the end before waitpid: a child with more to say than the pipe holds would block in
    // its write while the parent waited for it.
    const ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
    if (count > 0) {
      answer.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty())
    throw std::runtime_error("the child that wrote on a full disk died");
  if (answer[0] == 'E') throw std::runtime_error(answer.substr(1));
  // An exception with an empty what() gives an empty string here, which differs from the nothing
  // of a write that returned.
  if (answer[0] == 'T') return answer.substr(1);
  return std::nullopt;
}
#endif

}  // namespace kalvora::testing
