#include "download/fetch/header_callback.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "download/fetch/download_messages.h"
#include "download/fetch/transfer.h"
#include "platform/text/ascii_case.h"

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
  return shown_server_text(phrase);
}

// The value of a header line named `name` (lower case, with its colon),
// without the blanks around it, or nothing for another line.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  if (!platform::starts_with_ignoring_ascii_case(line, name)) return std::nullopt;
  std::string_view value = line.substr(name.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
    value.remove_suffix(1);
  return value;
}

// The value of a Content-Length header line, or nothing for another line or
// a value that is no decimal number.
std::optional<std::uint64_t> content_length_of(std::string_view line) {
  const std::optional<std::string_view> value = header_value(line, "content-length:");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (value->empty() || error != std::errc() || end != value->data() + value->size())
    return std::nullopt;
  return length;
}

}  // namespace

std::size_t read_header(char* data, std::size_t, std::size_t count, void* user) noexcept {
  auto& state = *static_cast<transfer*>(user);
  try {
    state.sink.note_arrival();
    const std::string_view line(data, count);
    if (line.starts_with("HTTP/")) {
      state.reason_phrase = reason_phrase_of(line);
      state.content_length.reset();
      state.location.clear();
    } else if (const auto length = content_length_of(line)) {
      state.content_length = length;
    } else if (const auto location = header_value(line, "location:");
               location && state.location.empty()) {
      // The first one counts, as in libcurl.
      state.location = *location;
    }
    return count;
  } catch (...) {
    state.failure = std::current_exception();
    return 0;
  }
}

}  // namespace kalvora
