#include "download/fetch/target_file.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "download/fetch/curl_checked.h"
#include "download/fetch/download_messages.h"
#include "download/fetch/response_meaning.h"
#include "platform/files/origin_mark.h"
#include "platform/files/what_stands.h"
#include "platform/text/ascii_case.h"
#include "platform/text/file_names.h"
#include "platform/text/size_text.h"

namespace kalvora {
namespace {

void check_status(const transfer& state) {
  const long status = get_info<long>(state.curl, CURLINFO_RESPONSE_CODE, "the response status");
  // No content, a reset form, a redirect without a target, "not modified" to
  // a request that asked for no such thing: none is the file, and an empty
  // one in the earlier file's place would lose it.
  const response_meaning meaning = meaning_of(status, !state.location.empty());
  if (meaning == response_meaning::file) return;
  const bool error = meaning == response_meaning::error;
  std::string message = "the server answered " + std::to_string(status);
  if (!state.reason_phrase.empty()) message += " " + state.reason_phrase;
  message += " for " + shown_link(state.url);
  if (state.redirects > 0)
    message += " (redirected to " + shown_address(effective_url(state)) + ")";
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

// The body in a few words: a web page, or a file of another kind, with the
// type the server gave it and its size.
std::string what_arrived(const transfer& state) {
  const char* type = get_info<char*>(state.curl, CURLINFO_CONTENT_TYPE, "the content type");
  std::string media_type = type ? std::string(type) : std::string();
  media_type = platform::ascii_lower(media_type.substr(0, media_type.find(';')));
  while (!media_type.empty() && media_type.back() == ' ') media_type.pop_back();
  const std::string size = platform::size_text(state.sink.received());
  const std::string what = media_type == "text/html" ? "a web page" : "a file of another kind";
  return what + " (" + (media_type.empty() ? "" : shown_server_text(media_type) + ", ") + size + ")";
}

void check_kind(const transfer& state) {
  const kind_watch* watch = state.sink.kind();
  if (!watch || watch->promise_kept()) return;
  throw error_downloading_file(shown_link(state.url) + " sent " + what_arrived(state) +
                              ", not the " +
                              std::string(kind_name(kind_promised_by(state.filename))) +
                              " its name says; " + fate_of_target(state));
}

// A body of announced length that the disk can't hold is refused before its
// first byte is written, rather than after gigabytes. Without a length the
// disk's own answer, when it fills, is the line.
void check_room(const transfer& state) {
  if (!state.content_length) return;
  const std::filesystem::path folder = platform::path_from_utf8(state.file_path).parent_path();
  const std::optional<std::uint64_t> free =
      state.system.free_space(folder.empty() ? std::filesystem::path(".") : folder);
  if (!free || *free >= *state.content_length) return;
  throw error_downloading_file("there is no room for '" + state.file_path + "' from " +
                           shown_link(state.url) + ": it needs " +
                           platform::size_text(*state.content_length) + " and the disk has " +
                           platform::size_text(*free) + " free; " + fate_of_target(state));
}

// Where an earlier file would be lost to a power cut right after the move,
// the bytes go to the disk first.
void close_file(transfer& state) {
  std::error_code unknown;
  const bool replaces =
      platform::what_stands_at(platform::path_from_utf8(state.file_path), unknown).kind !=
      platform::standing_kind::nothing;
  try {
    state.sink.file().staged().close(/*durable=*/replaces);
  } catch (const std::filesystem::filesystem_error& error) {
    throw file_failure("cannot write the file", state.file_path, state.url, error);
  }
}

// The mark goes on before the move, so the file is never in place unmarked
// where marks can be kept at all; a file system without them (a FAT stick,
// a share) still holds a good download, as a browser saves one there, and
// the caller says so.
void move_into_place(transfer& state) {
  platform::staged_file& file = state.sink.file().staged();
  state.unmarked_because =
      state.system.mark_file(file.temporary_path(), platform::downloaded_from(effective_url(state)));
  try {
    state.old_copy = file.move_into_place();
  } catch (const std::filesystem::filesystem_error& error) {
    throw file_failure("cannot put the download in place as", state.file_path, state.url, error);
  }
}

// The file in place is the body already: it stays, with its identity and
// times, and only its mark is made the link's where it is another or none.
void keep_in_place(transfer& state) {
  state.unmarked_because =
      platform::keep_marked(platform::path_from_utf8(state.file_path),
                            platform::downloaded_from(effective_url(state)), state.system);
}

}  // namespace

std::string fate_of_target(const transfer& state) {
  std::error_code unknown;
  switch (platform::what_stands_at(platform::path_from_utf8(state.file_path), unknown).kind) {
    case platform::standing_kind::file:
      return "the earlier file was kept";
    case platform::standing_kind::link:
      return "the link in its place was kept";
    case platform::standing_kind::nothing:
    case platform::standing_kind::folder:
      break;
  }
  return "nothing was saved";
}

std::unique_ptr<platform::file_update> create_target_file(transfer& state) {
  check_status(state);
  if (const auto problem = platform::windows_file_name_problem(state.filename)) {
    throw std::runtime_error("cannot save " + shown_link(state.url) + " as '" +
                             shown_name(state.filename) + "': " + *problem);
  }
  try {
    const std::filesystem::path target = platform::path_from_utf8(state.file_path);
    // Only a file of the same length can be the same file.
    return std::make_unique<platform::file_update>(
        target, target.parent_path(), state.content_length, state.system,
        [&state] { check_room(state); }, platform::equal_part::copied);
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
  check_kind(state);
  bool unchanged = false;
  try {
    unchanged = state.sink.file().unchanged();
  } catch (const platform::file_changed_while_compared&) {
    throw changed_while_compared(state.file_path, state.url);
  } catch (const std::filesystem::filesystem_error& error) {
    throw file_failure("cannot write the file", state.file_path, state.url, error);
  }
  if (unchanged) {
    keep_in_place(state);
    return;
  }
  close_file(state);
  move_into_place(state);
}

}  // namespace kalvora
