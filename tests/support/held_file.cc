/*
 * On Windows, has a second process hold files open and lets the caller go on once that process has
 * said so. The constructor ties the holder's standard output to a pipe and blocks until a line
 * arrives there. The destructor ends the process, and with it the handles that it has on the
 * files.
 */
#include "tests/support/held_file.h"

#ifdef _WIN32
#include "platform/files/long_path.h"
#include "platform/process/owned_handle.h"
#include "platform/text/file_names.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace kalvora::testing {

std::filesystem::path file_holder_program() {
  return platform::path_from_utf8(KALVORA_FILE_HOLDER).make_preferred();
}

file_held_elsewhere::file_held_elsewhere(const std::filesystem::path& file,
                                         unsigned milliseconds)
    : file_held_elsewhere(std::vector<std::filesystem::path>{file}, milliseconds) {}

file_held_elsewhere::file_held_elsewhere(const std::vector<std::filesystem::path>& files,
                                         unsigned milliseconds)
{
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherited, 0))
    throw std::runtime_error("no pipe for the file holder");
  // Owned from here on, so that both ends are closed when a later step throws.
  const platform::owned_handle reading(read_end);
  platform::owned_handle writing(write_end);
  // The attributes made both ends inheritable; the reading end is taken back, as the holder needs
  // just the writing one.
  if (!SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0))
    throw std::runtime_error("the file holder's pipe can't be kept");

  // The whole command is one string, so each path is quoted to keep its spaces: "C:\t\holder.exe"
  // hold 500 "C:\t\a b.txt".
  std::wstring command = L"\"" + file_holder_program().native() + L"\" hold " +
                         std::to_wstring(milliseconds);
  for (const std::filesystem::path& file : files)
    command += L" \"" + platform::long_path(file).native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // With this flag the holder takes all three handles from here, so input and error are passed on
  // along with the pipe.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &started))
    throw std::runtime_error("the file holder can't be started: error " +
                             std::to_string(GetLastError()));
  CloseHandle(started.hThread);
  process_ = platform::owned_handle(started.hProcess);
  // Only the holder may keep the pipe's writing end, so its end reads as
  // the pipe's end here.
  writing = {};

  std::string said;
  char buffer[64];
  DWORD got = 0;
  // The line may come in pieces, so reading goes on to the newline. It also ends when the holder
  // exits without a word, as ReadFile then fails.
  while (said.find('\n') == std::string::npos &&
         ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
    said.append(buffer, got);
  if (said != "held\n") {
    DWORD code = 0;
    // The exit code is final once the process has ended. The destructor doesn't run after a throw,
    // so the wait has to happen here.
    WaitForSingleObject(process_.get(), INFINITE);
    GetExitCodeProcess(process_.get(), &code);
    throw std::runtime_error("the file holder could not open the file (exit code " +
                             std::to_string(code) + ")");
  }
}

file_held_elsewhere::~file_held_elsewhere() {
  // A wait of 0 just asks whether the holder still runs. TerminateProcess returns before the
  // process is gone, so the second wait is what guarantees that its handles are closed.
  if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 0);
  WaitForSingleObject(process_.get(), INFINITE);
}

}  // namespace kalvora::testing
#endif
