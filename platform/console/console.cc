#include "platform/console/console.h"

#include "platform/text/message_line.h"
#include "platform/text/text_encoding.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include "platform/text/system_message.h"

#include <windows.h>

#include <algorithm>
#endif

namespace kalvora::platform {
namespace {

// Standard output is the only place for the program's lines; a line that
// can't be written there is said on standard error instead of vanishing.
void report_failed_write(const std::string& reason) {
  std::fprintf(stderr, "Cannot write a line to standard output: %s\n", reason.c_str());
  std::fflush(stderr);
}

#ifdef _WIN32
// Older consoles refuse a single WriteConsoleW of more than about 64 KB, and
// any console may take fewer characters than it was given.
constexpr DWORD console_chunk = 8192;

bool write_console(HANDLE output, std::u16string_view text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  for (std::size_t done = 0; done < text.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, console_chunk));
    DWORD written = 0;
    if (!WriteConsoleW(output, wide + done, chunk, &written, nullptr) || written == 0) {
      report_failed_write(system_message(GetLastError()));
      return false;
    }
    done += written;
  }
  return true;
}
#endif

}  // namespace

void print_console_line(std::string_view utf8_line) {
  const std::string line = one_line(utf8_line);
#ifdef _WIN32
  // A console shows text in its own code page; WriteConsoleW bypasses it so
  // links with any characters print as they are. Redirected output stays UTF-8.
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode)) {
    // Whatever the C library still holds for the console goes out first,
    // so lines keep their order.
    if (std::fflush(stdout) != 0) report_failed_write(std::strerror(errno));
    // one_line leaves nothing but well-formed UTF-8 to decode.
    write_console(output, decode_utf8(line + '\n').text);
    return;
  }
#endif
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
      std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0)
    report_failed_write(errno ? std::strerror(errno) : "the stream refused it");
}

}  // namespace kalvora::platform
