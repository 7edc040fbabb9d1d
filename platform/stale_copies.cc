#include "platform/stale_copies.h"

#include "platform/file_names.h"
#include "platform/folders.h"
#include "platform/long_path.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <memory>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace kalvora::platform {
namespace {

// Taken as the program starts, before any file of its own is written.
const std::chrono::system_clock::time_point process_start = std::chrono::system_clock::now();

// File systems stamp a write with a clock that lags the one read here by up
// to a tick (4 ms on Linux, about 16 ms on Windows), so a file written just
// after the start may carry an earlier time; a margin keeps it.
constexpr std::chrono::seconds clock_margin{2};

unsigned long this_process() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The random part of a staged file's name is written in lower case.
bool all_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The process id in ".kalvora-<id>-<n>.old", or nothing for another name.
std::optional<unsigned long> backup_owner(std::string_view name) {
  constexpr std::string_view prefix = ".kalvora-";
  constexpr std::string_view suffix = ".old";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view id = middle.substr(0, dash);
  if (!all_digits(id) || !all_digits(middle.substr(dash + 1))) return std::nullopt;
  unsigned long owner = 0;
  if (std::from_chars(id.data(), id.data() + id.size(), owner).ec != std::errc()) return std::nullopt;
  return owner;
}

bool is_partial_download(std::string_view name) {
  constexpr std::string_view prefix = ".kalvora-";
  constexpr std::string_view suffix = ".part";
  return name.size() == prefix.size() + 12 + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix) && all_lower_hex(name.substr(prefix.size(), 12));
}

bool is_stale(const folder_entry& entry, const std::function<bool(unsigned long)>& running) {
  if (!entry.regular_file) return false;
  const std::string name = utf8_from_path(entry.name);
  if (const auto owner = backup_owner(name)) return *owner == this_process() || !running(*owner);
  return is_partial_download(name) && entry.last_written < process_start - clock_margin;
}

}  // namespace

bool process_running(unsigned long id) {
#ifdef _WIN32
  const std::unique_ptr<void, decltype(&CloseHandle)> process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id), CloseHandle);
  // An id that names no process is refused as an invalid parameter; any
  // other refusal (another user's process) is a process that runs.
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  // The exit code can't tell a running process from one that ended with
  // 259; the process object can.
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
#else
  return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
#endif
}

void remove_stale_copies(const std::filesystem::path& folder,
                         const std::function<bool(unsigned long)>& running) {
  std::error_code error;
  for (const folder_entry& entry : folder_entries(folder, error)) {
    if (!is_stale(entry, running)) continue;
    // One attempt: a copy that can't go (its installer runs again) waits
    // for a later run, and there is nothing the user could do about it now.
#ifdef _WIN32
    static_cast<void>(DeleteFileW(long_path(folder / entry.name).c_str()));
#else
    std::error_code ignored;
    std::filesystem::remove(folder / entry.name, ignored);
#endif
  }
}

}  // namespace kalvora::platform
