#include "platform/platform.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::platform {

void print_console_line(std::string_view utf8_line) {
#ifdef _WIN32
  // A console shows text in its own code page; WriteConsoleW bypasses it so
  // links with any characters print as they are. Redirected output stays UTF-8.
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode)) {
    const std::wstring wide =
        QString::fromUtf8(utf8_line.data(), static_cast<qsizetype>(utf8_line.size()))
            .append(QLatin1Char('\n'))
            .toStdWString();
    DWORD written = 0;
    WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
#endif
  std::fwrite(utf8_line.data(), 1, utf8_line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace kalvora::platform
