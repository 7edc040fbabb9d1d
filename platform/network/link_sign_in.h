// Where a link's text holds its sign-in (user name and password), so that a
// line can show the link with its password hidden and everything else as
// typed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalvora::platform {

// Byte offsets into the text.
struct sign_in_place {
  // The user name, the password and the "@" that ends them.
  std::size_t begin = 0;
  std::size_t end = 0;
  // The password alone, after its ":"; empty where none is written.
  std::size_t password_begin = 0;
  std::size_t password_end = 0;
};

// Returns where `text` holds a sign-in. A text that libcurl reads as an
// address is judged as libcurl judges it: only what libcurl would send as
// a user name and password counts, never an "@" in the path, query or
// fragment. Any other text (a link that libcurl refuses, one without its
// scheme) is judged as a person would read it: "user:pass/word@host" signs
// in as "user" even where the "/" makes it no address, and the last "@"
// before the host's end ends the sign-in.
std::optional<sign_in_place> sign_in_of(std::string_view text);

// Returns `text` with its password, if any, written as "***":
// "http://user:***@host/x". Everything else stays as it was typed.
std::string with_password_hidden(std::string_view text);

}  // namespace kalvora::platform
