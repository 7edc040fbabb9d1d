// What a response's status, and its Location, mean for a download: the one
// judge that the body's writer, the redirect loop and the finished file ask.
#pragma once

namespace kalvora {

enum class response_meaning {
  // 2xx but 204 and 205: the body is the file.
  file,
  // 3xx with a Location: the address it names is fetched next.
  redirect,
  // 3xx without one: its body is no file, and nothing follows.
  redirect_without_target,
  // 400-599: the server refused; its body is no file.
  error,
  // Anything else (204 no content, 205 reset form, 1xx, a status past 599):
  // no file, and an empty one in an earlier file's place would lose it.
  no_file,
};

response_meaning meaning_of(long status, bool has_location);

// Whether a response of `meaning` sends the client on, so that its own body
// ("moved", a page with a link) is no part of any file.
constexpr bool sends_on(response_meaning meaning) {
  return meaning == response_meaning::redirect ||
         meaning == response_meaning::redirect_without_target;
}

}  // namespace kalvora
