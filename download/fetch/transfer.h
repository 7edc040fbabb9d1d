// What the libcurl callbacks of one transfer share.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "download/fetch/body_sink.h"
#include "platform/system_calls.h"

namespace kalvora {

// The callbacks run inside libcurl, where no exception may pass: a failure
// is kept in `failure` and rethrown once libcurl has returned. Every
// reference must outlive the transfer.
struct transfer {
  CURL* curl;
  const std::string& url;
  const std::string& filename;
  const std::string& file_path;
  const platform::system_calls& system;
  body_sink sink;
  // The latest status line's reason phrase, which libcurl does not keep.
  std::string reason_phrase{};
  // The latest response's Content-Length header, which libcurl forgets when
  // the body comes in chunks.
  std::optional<std::uint64_t> content_length{};
  // The latest response's first Location header, as the server wrote it;
  // empty for none.
  std::string location{};
  std::exception_ptr failure{};
  // The redirects followed so far; the body comes from the address reached.
  unsigned redirects = 0;
  // Why the file in place carries no mark of the internet, if it doesn't.
  std::optional<std::string> unmarked_because{};
  // The old file that the download replaced, where it could not be removed.
  std::optional<std::filesystem::path> old_copy{};
};

// Returns the body's length as the server announced it, if it did. Throws
// std::runtime_error when libcurl can't tell.
std::optional<std::uint64_t> announced_length(CURL* curl);

// Returns the address that the body of `state` finally came from, after any
// redirects. Throws std::runtime_error when libcurl can't tell.
std::string effective_url(const transfer& state);

}  // namespace kalvora
