#include "platform/console.h"
#include "platform/text_encoding.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include "platform/system_message.h"

#include <windows.h>

#include <algorithm>
#endif

namespace kalvora::platform {
namespace {

void append_escape(std::string& line, char letter, char32_t code, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  line += '\\';
  line += letter;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) line += hex[(code >> shift) & 0xF];
}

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
