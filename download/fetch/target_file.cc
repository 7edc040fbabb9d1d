#include "download/fetch/target_file.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "download/fetch/curl_checked.h"
#include "download/fetch/download_messages.h"
#include "platform/file_names.h"
#include "platform/origin_mark.h"
#include "platform/path_kind.h"

namespace kalvora {
namespace {

void check_status(const transfer& state) {
  const long status = get_info<long>(state.curl, CURLINFO_RESPONSE_CODE, "the response status");
  const bool error = status >= 400 && status <= 599;
  // No content, a reset form, a redirect without a target, "not modified" to
  // a request that asked for no such thing: none is the file, and an empty
  // one in the earlier file's place would lose it.
  const bool brings_file = status >= 200 && status <= 299 && status != 204 && status != 205;
  if (brings_file) return;
  std::string message = "the server answered " + std::to_string(status);
  if (!state.reason_phrase.empty()) message += " " + state.reason_phrase;
  message += " for " + shown_link(state.url);
  if (state.redirects > 0)
    message += " (redirected to " + shown_link(effective_url(state)) + ")";
  if (!error) message += ", which brings no file";
  throw error_downloading_file(message);
}

// libcurl notices a body cut short against its Content-Length, but drops
// that length when the body also comes in chunks, whose end then passes for
// the body's end; a length that doesn't match is a broken transfer all the
// same.
void check_length(const transfer& state) {
  const std::uint64_t received = state.sink.received();
  if (const auto length = state.content_length; length && *length != received) {
    throw error_downloading_file(shown_link(state.url) + " ended after " +
                                 std::to_string(received) + " of the " +
                                 std::to_string(*length) + " bytes the server announced");
  }
}

void check_digest(transfer& state, const link_pin& pin) {
  platform::sha256_digest* digest = state.sink.digest();
  if (!digest) return;
  const std::string actual = digest->hex();
  if (actual != pin.sha256) {
    throw error_downloading_file("the file from " + shown_link(state.url) + " has SHA-256 " +
                                 actual + ", but the link pins " + pin.sha256);
  }
}

// Where an earlier file would be lost to a power cut right after the move,
// the bytes go to the disk first.
void close_file(transfer& state) {
  std::error_code unknown;
  const platform::path_kind place =
      platform::kind_of(platform::path_from_utf8(state.file_path), unknown);
  const bool replaces = place != platform::path_kind::missing;
  try {
    state.sink.file().close(/*durable=*/replaces);
  } catch (const std::filesystem::filesystem_error& error) {
    throw file_failure("cannot write the file", state.file_path, state.url, error);
  }
}

// The mark goes on before the move, so the file is never in place unmarked
// where marks can be kept at all; a file system without them (a FAT stick,
// a share) still holds a good download, as a browser saves one there, and
// the caller says so.
void move_into_place(transfer& state) {
  platform::staged_file& file = state.sink.file();
  state.unmarked_because =
      state.system.mark_file(file.temporary_path(), platform::downloaded_from(effective_url(state)));
  try {
    state.old_copy = file.move_into_place();
  } catch (const std::filesystem::filesystem_error& error) {
    throw file_failure("cannot put the download in place as", state.file_path, state.url, error);
  }
}

}  // namespace

std::unique_ptr<platform::staged_file> create_target_file(const transfer& state) {
  check_status(state);
  if (const auto problem = platform::windows_file_name_problem(state.filename)) {
    throw std::runtime_error("cannot save " + shown_link(state.url) + " as '" + state.filename +
                             "': " + *problem);
  }
  try {
    return std::make_unique<platform::staged_file>(platform::path_from_utf8(state.file_path),
                                                   state.system);
  } catch (const std::filesystem::filesystem_error& error) {
    throw file_failure("cannot create the file", state.file_path, state.url, error);
  }
}

void finish_target_file(transfer& state, const link_pin& pin) {
  state.sink.write_gathered();
  // The status first: a response that brings no file may still announce a
  // length, as a 304 does.
  if (!state.sink.has_file()) state.sink.set_file(create_target_file(state));
  check_length(state);
  check_digest(state, pin);
  close_file(state);
  move_into_place(state);
}

}  // namespace kalvora
