#include "platform/shell_open.h"

#ifdef _WIN32
#include "platform/system_message.h"

#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#endif

namespace kalvora::platform {
namespace {

#ifndef _WIN32
constexpr std::string_view opener_name = "xdg-open";
const std::string opener_failure = "the desktop opener xdg-open could not be started";

// Returns the path of `program` in the first folder of PATH that holds it as
// an executable, as a shell would find it; nothing when none does.
std::optional<std::string> find_on_path(std::string_view program) {
  const char* const value = std::getenv("PATH");
  std::string_view folders = value ? value : "";
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + std::string(program);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// In a child of fork: hands errno to the parent through `report` and ends.
// Nothing is left to tell if the write fails.
[[noreturn]] void fail_in_child(int report) {
  const int error = errno;
  [[maybe_unused]] const ssize_t written = write(report, &error, sizeof error);
  _exit(127);
}

// The opened application must outlive the program and never be its zombie,
// so a child starts it in a session of its own and ends at once; the
// grandchild is then adopted by init. Between fork and exec only calls that
// are safe after fork in a program with threads are made. Returns whether
// the program was started: its exec is seen through a pipe that closes on
// exec, or carries the errno of whatever failed.
bool start_detached(const std::string& program, const std::string& argument) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  char* const arguments[] = {const_cast<char*>(program.c_str()),
                             const_cast<char*>(argument.c_str()), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    if (setsid() == -1) fail_in_child(report[1]);
    const pid_t grandchild = fork();
    if (grandchild == -1) fail_in_child(report[1]);
    if (grandchild == 0) {
      execv(program.c_str(), arguments);
      fail_in_child(report[1]);
    }
    _exit(0);
  }
  bool started = child != -1;
  if (close(report[1]) != 0) started = false;
  if (started) {
    int status = 0;
    pid_t reaped = -1;
    do {
      reaped = waitpid(child, &status, 0);
    } while (reaped == -1 && errno == EINTR);
    // ECHILD: SIGCHLD is ignored and the child was reaped already; the pipe
    // still tells.
    if (reaped == -1 && errno != ECHILD) started = false;
    if (reaped == child && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) started = false;
    int child_error = 0;
    ssize_t got = -1;
    do {
      got = read(report[0], &child_error, sizeof child_error);
    } while (got == -1 && errno == EINTR);
    if (got != 0) started = false;
  }
  if (close(report[0]) != 0) started = false;
  return started;
}
#endif

std::optional<std::string> open_with_desktop(const std::filesystem::path& file) {
#ifdef _WIN32
  // A null verb is the file's default action, the same as a double-click in
  // Explorer. ShellExecuteExW rather than ShellExecuteW, whose result is an
  // old code without words of its own: this one leaves a Windows error code.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return std::nullopt;
  return "the shell could not open it: " + system_message(GetLastError());
#else
  // xdg-open hands the file to whatever the desktop associates with it; it is
  // started detached so the program never waits for the opened application.
  const std::optional<std::string> opener = find_on_path(opener_name);
  if (opener && start_detached(*opener, file.string())) return std::nullopt;
  return opener_failure;
#endif
}

}  // namespace

std::optional<std::string> open_with_default_action(
    const std::filesystem::path& file) {
  return open_with_desktop(file);
}

}  // namespace kalvora::platform
