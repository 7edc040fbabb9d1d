#include "platform/network/link_sign_in.h"

#include "platform/network/link_address.h"

namespace kalvora::platform {
namespace {

// libcurl's longest scheme.
constexpr std::size_t longest_scheme = 40;

bool is_scheme_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Where the part that may hold a sign-in begins: after "scheme:" and its
// slashes. A text whose colon no slash follows ("user:pw@host/x") may be a
// sign-in from its first character, as it reads to a person.
std::size_t authority_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && start < longest_scheme && is_scheme_character(text[start])) ++start;
  if (start == 0 || start == text.size() || text[start] != ':') {
    start = 0;
  } else if (start + 1 < text.size() && (text[start + 1] == '/' || text[start + 1] == '\\')) {
    ++start;
  } else {
    start = 0;
  }
  // libcurl takes one to three "/" there; a text that it refuses may hold
  // more, or backslashes.
  while (start < text.size() && (text[start] == '/' || text[start] == '\\')) ++start;
  return start;
}

// The "@" that ends the sign-in of an address that libcurl reads with one:
// a host can't hold an "@", so it is the first.
std::size_t sign_in_end_as_read(std::string_view text, std::size_t start) {
  return text.find('@', start);
}

// The same for a text that libcurl refuses: a password may hold what no
// address can, "/" and "@" among them, so the sign-in runs from the first
// "@" to the last one before the "/", "?" or "#" that follows it.
std::size_t sign_in_end_as_seen(std::string_view text, std::size_t start) {
  const std::size_t first_at = text.find('@', start);
  if (first_at == std::string_view::npos) return first_at;
  const std::size_t host_end = text.find_first_of("/?#", first_at);
  return text.substr(0, host_end).rfind('@');
}

}  // namespace

std::optional<sign_in_place> sign_in_of(std::string_view text) {
  const std::size_t start = authority_start(text);
  // Most links hold no "@" at all, and libcurl need not read them.
  if (text.find('@', start) == std::string_view::npos) return std::nullopt;
  const std::optional<link_address> address = read_address(text).address;
  // An "@" in the path, query or fragment, or in a file: address, which
  // libcurl gives no authority.
  if (address && !address->has_user_info) return std::nullopt;
  const bool read_by_libcurl = address.has_value();
  const std::size_t at =
      read_by_libcurl ? sign_in_end_as_read(text, start) : sign_in_end_as_seen(text, start);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t colon = text.substr(0, at).find(':', start);
  const std::size_t user_end = colon == std::string_view::npos ? at : colon;
  // A user name holds no "/": "host/a:b@c" is a path, not a sign-in.
  if (!read_by_libcurl && text.substr(start, user_end - start).find_first_of("/?#") != text.npos)
    return std::nullopt;
  sign_in_place place{start, at + 1, at, at};
  if (colon != std::string_view::npos) place.password_begin = colon + 1;
  return place;
}

std::string with_password_hidden(std::string_view text) {
  const std::optional<sign_in_place> place = sign_in_of(text);
  if (!place || place->password_begin == place->password_end) return std::string(text);
  std::string hidden;
  hidden.reserve(text.size());
  hidden += text.substr(0, place->password_begin);
  hidden += "***";
  hidden += text.substr(place->password_end);
  return hidden;
}

}  // namespace kalvora::platform
