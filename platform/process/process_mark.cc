#include "platform/process/process_mark.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include "platform/process/owned_handle.h"

#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace kalvora::platform {
namespace {

#ifndef _WIN32
std::optional<std::uint64_t> parse(std::string_view digits) {
  std::uint64_t value = 0;
  if (digits.empty() ||
      std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc() ||
      digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return value;
}

// Field 22 of /proc/<id>/stat, the start in clock ticks since boot; the
// command's name before it is in parentheses and may hold blanks.
std::optional<std::uint64_t> linux_start_of(unsigned long id) {
  std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number)
    if (number == 22) return parse(field);
  return std::nullopt;
}
#else
std::optional<std::uint64_t> windows_start_of(HANDLE process) {
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return std::nullopt;
  return static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}
#endif

}  // namespace

process_mark this_process() {
#ifdef _WIN32
  static const process_mark self{GetCurrentProcessId(),
                                 windows_start_of(GetCurrentProcess()).value_or(0)};
#else
  static const process_mark self{static_cast<unsigned long>(getpid()),
                                 linux_start_of(static_cast<unsigned long>(getpid())).value_or(0)};
#endif
  return self;
}

bool process_running(const process_mark& mark) {
#ifdef _WIN32
  const owned_handle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, mark.id));
  // An id that names no process is refused as an invalid parameter; any
  // other refusal (another user's process) is a process that runs.
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  if (mark.started != 0) {
    const auto started = windows_start_of(process.get());
    if (started && *started != mark.started) return false;
  }
  // The exit code can't tell a running process from one that ended with
  // 259; the process object can.
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
#else
  if (kill(static_cast<pid_t>(mark.id), 0) != 0 && errno != EPERM) return false;
  if (mark.started == 0) return true;
  const auto started = linux_start_of(mark.id);
  return !started || *started == mark.started;
#endif
}

}  // namespace kalvora::platform
