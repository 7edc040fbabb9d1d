#include "platform/desktop/shell_open.h"

#ifdef _WIN32
#include "platform/files/long_path.h"
#include "platform/text/system_message.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <system_error>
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

#ifdef _WIN32
// COM on this thread for as long as the call lasts: the shell may hand the
// file to an extension that needs it. Apartment-threaded, as the shell asks;
// a thread that already has COM answers S_FALSE, which must be balanced all
// the same, or RPC_E_CHANGED_MODE when it runs in the multithreaded
// apartment, which is not ours to end and still serves ShellExecuteExW.
class com_for_this_call {
 public:
  com_for_this_call()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~com_for_this_call() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  com_for_this_call(const com_for_this_call&) = delete;
  com_for_this_call& operator=(const com_for_this_call&) = delete;

  bool failed() const { return FAILED(result_) && result_ != RPC_E_CHANGED_MODE; }
  unsigned long error() const { return static_cast<unsigned long>(result_); }

 private:
  HRESULT result_;
};

// Windows' limits for the file the shell opens and for the folder that
// CreateProcessW starts a program in, which must leave room for a final
// separator and the terminating null.
constexpr std::size_t file_limit = MAX_PATH;
constexpr std::size_t folder_limit = MAX_PATH - 2;

// `path` as the shell and CreateProcessW take it, shorter than `limit`
// characters: as it stands, else by its 8.3 form. Without a path where it
// has no such form: `error` is the reason the form can't be had, or 0 when
// the volume keeps no short names for it.
struct limited_path {
  std::optional<std::wstring> path;
  unsigned long error = 0;
};

limited_path within(const std::filesystem::path& path, std::size_t limit,
                    const shell_calls& calls) {
  if (path.native().size() < limit) return {path.native()};
  std::wstring short_path = calls.short_form(long_path(path).native());
  if (short_path.empty()) return {std::nullopt, GetLastError()};
  if (short_path.starts_with(L"\\\\?\\UNC\\"))
    short_path = L"\\" + short_path.substr(7);
  else if (short_path.starts_with(L"\\\\?\\"))
    short_path = short_path.substr(4);
  if (short_path.size() >= limit) return {};
  return {short_path};
}

std::wstring real_short_form(const std::wstring& path) {
  const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring short_path(size, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), short_path.data(), size);
  if (length == 0 || length >= size) return {};
  short_path.resize(length);
  return short_path;
}

unsigned long real_execute(const std::wstring& file, const std::wstring& folder,
                           void* owner_window) {
  const com_for_this_call com;
  if (com.failed()) return com.error();
  // A null verb is the file's default action, the same as a double-click in
  // Explorer. ShellExecuteExW rather than ShellExecuteW, whose result is an
  // old code without words of its own: this one leaves a Windows error code.
  // SEE_MASK_FLAG_NO_UI: the shell's own error box would stop the run until
  // someone clicks it, on top of the line that reports the failure.
  // SEE_MASK_NOASYNC: the shell may hand the start to a thread of its own
  // and return; the program may end right after the call (the window closed
  // at the run's end), which would take that start with it.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.hwnd = static_cast<HWND>(owner_window);
  info.lpFile = file.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) ? 0 : GetLastError();
}

std::optional<std::string> open_through(const std::filesystem::path& file, void* owner_window,
                                        const shell_calls& calls) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  const std::filesystem::path& whole = error ? file : absolute;
  const limited_path path = within(whole, file_limit, calls);
  const std::string length = std::to_string(whole.native().size());
  if (!path.path && path.error != 0)
    return "its path is " + length + " characters long, and its short form can't be had: " +
           system_message(path.error);
  if (!path.path)
    return "its path is " + length +
           " characters long, and the volume keeps no short names that would bring it under the " +
           std::to_string(file_limit) + " that Windows starts programs from";
  // Explorer starts a program in its own folder; installers that look for
  // their data beside themselves rely on it. A folder that can't be
  // shortened is left to the shell's choice rather than failing the start.
  const std::wstring folder =
      within(whole.parent_path(), folder_limit, calls).path.value_or(std::wstring());
  if (const unsigned long failure = calls.execute(*path.path, folder, owner_window))
    return "the shell could not open it: " + system_message(failure);
  return std::nullopt;
}
#endif

}  // namespace

#ifdef _WIN32
shell_calls::shell_calls() : short_form(real_short_form), execute(real_execute) {}
#endif

std::optional<std::string> open_with_default_action(const std::filesystem::path& file,
                                                    [[maybe_unused]] void* owner_window,
                                                    [[maybe_unused]] const shell_calls& calls) {
#ifdef _WIN32
  return open_through(file, owner_window, calls);
#else
  // xdg-open hands the file to whatever the desktop associates with it; it is
  // started detached so the program never waits for the opened application.
  const std::optional<std::string> opener = find_on_path(opener_name);
  if (opener && start_detached(*opener, file.string())) return std::nullopt;
  return opener_failure;
#endif
}

}  // namespace kalvora::platform
