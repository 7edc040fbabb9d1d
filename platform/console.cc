#include "platform/platform.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::platform {
namespace {

void append_escape(std::string& line, char letter, char32_t code, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  line += '\\';
  line += letter;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) line += hex[(code >> shift) & 0xF];
}

}  // namespace

std::string one_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  while (!text.empty()) {
    const utf8_sequence sequence = read_utf8_sequence(text);
    if (sequence.length == 0) {
      append_escape(line, 'x', static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    const char32_t code = sequence.code_point;
    if (code == U'\n') {
      line += "\\n";
    } else if (code == U'\r') {
      line += "\\r";
    } else if (code == U'\t') {
      line += "\\t";
    } else if (code < 0x20 || code == 0x7F) {
      append_escape(line, 'x', code, 2);
    } else if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
      // NEL and the Unicode line and paragraph separators break lines in
      // some terminals and log viewers.
      append_escape(line, 'u', code, 4);
    } else {
      line += text.substr(0, sequence.length);
    }
    text.remove_prefix(sequence.length);
  }
  return line;
}

void print_console_line(std::string_view utf8_line) {
  const std::string line = one_line(utf8_line);
#ifdef _WIN32
  // A console shows text in its own code page; WriteConsoleW bypasses it so
  // links with any characters print as they are. Redirected output stays UTF-8.
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode)) {
    const std::wstring wide =
        QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))
            .append(QLatin1Char('\n'))
            .toStdWString();
    DWORD written = 0;
    WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
#endif
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace kalvora::platform
