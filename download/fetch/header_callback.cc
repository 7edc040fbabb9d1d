#include "download/fetch/header_callback.h"

#include <string>
#include <string_view>

#include "download/fetch/transfer.h"
#include "platform/console.h"

namespace kalvora {
namespace {

// The text after the status code, without the line's end.
std::string reason_phrase_of(std::string_view status_line) {
  const std::size_t code = status_line.find(' ');
  const std::size_t reason = code == status_line.npos ? code : status_line.find(' ', code + 1);
  if (reason == status_line.npos) return {};
  std::string_view phrase = status_line.substr(reason + 1);
  while (!phrase.empty() && (phrase.back() == '\n' || phrase.back() == '\r'))
    phrase.remove_suffix(1);
  return platform::one_line(phrase);
}

}  // namespace

std::size_t read_header(char* data, std::size_t, std::size_t count, void* user) noexcept {
  auto& state = *static_cast<transfer*>(user);
  try {
    state.sink.note_arrival();
    const std::string_view line(data, count);
    if (line.starts_with("HTTP/")) state.reason_phrase = reason_phrase_of(line);
    return count;
  } catch (...) {
    state.failure = std::current_exception();
    return 0;
  }
}

}  // namespace kalvora
