#include "download/file_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "download/link_pin.h"
#include "download/sha256_digest.h"
#include "platform/console.h"
#include "platform/file_names.h"
#include "platform/origin_mark.h"
#include "platform/staged_file.h"

namespace kalvora {
namespace {

// A failure of the HTTP side: the address, the connection, the status or the
// transfer. Every other exception is a failure of the file side.
class http_failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// libcurl hands the body over in chunks of up to this size. The file is
// written in blocks of up to the same size: a large chunk as it comes, small
// ones (TLS delivers 16 KiB at a time) gathered first. A fast link then costs
// a few system calls per block instead of per 8 KiB, while memory stays
// bounded by these two buffers.
constexpr long largest_chunk = 256 * 1024;
constexpr std::size_t block_size = 256 * 1024;
constexpr std::size_t gathered_below = 64 * 1024;

// Gathered bytes wait at most this long for their block to fill, so a slow
// link's progress still shows and its bytes still reach the file.
constexpr std::chrono::milliseconds longest_gathering{100};

// The observer hears of each chunk in pieces no larger than this, so a
// window's progress and its closing still follow the body closely.
constexpr std::size_t largest_observed_piece = 8192;

// Redirect chains longer than a browser's limit are loops in practice.
constexpr long most_redirects = 10;

constexpr const char* allowed_protocols = "http,https";

// While nothing arrives, libcurl wakes up this often and tells the
// transfer-information callback, so a closed window ends the transfer well
// within a second.
constexpr int wake_up_milliseconds = 100;

using clock = std::chrono::steady_clock;

std::filesystem::path& test_certificate_authority() {
  static std::filesystem::path pem_file;
  return pem_file;
}

std::optional<std::chrono::milliseconds>& test_stall_limit() {
  static std::optional<std::chrono::milliseconds> limit;
  return limit;
}

void initialize_curl_once() {
  // curl_global_init is not thread-safe; a function-local static is.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl could not start: ") +
                             curl_easy_strerror(result));
  }
}

// A link as messages show it: quoted, and on one line whatever it holds.
std::string shown_link(std::string_view link) { return "'" + platform::one_line(link) + "'"; }

std::string duration_text(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(duration).count();
  if (seconds >= 60 && seconds % 60 == 0) {
    const auto minutes = seconds / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Refuses a link before libcurl sees it, because libcurl would guess a scheme
// for one that has none.
void check_link(const std::string& url) {
  if (url.empty()) throw http_failure("the link is empty");
  if (url.find('\0') != std::string::npos)
    throw http_failure("the link " + shown_link(url) + " holds a NUL character");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) throw std::bad_alloc();
  const CURLUcode result =
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (result != CURLUE_OK) {
    throw http_failure(shown_link(url) + " is not a usable address: " + curl_url_strerror(result));
  }
  char* scheme_text = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme_text, 0);
  const std::unique_ptr<char, decltype(&curl_free)> scheme(scheme_text, &curl_free);
  const std::string_view name = scheme ? scheme.get() : "";
  if (name != "http" && name != "https") {
    throw http_failure("the scheme '" + std::string(name) + "' of " + shown_link(url) +
                       " is not allowed: only http and https are");
  }
}

}  // namespace

struct download_session::handle {
  // The multi handle keeps the connections and TLS sessions between links.
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi{nullptr, &curl_multi_cleanup};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{nullptr, &curl_easy_cleanup};
  char error_buffer[CURL_ERROR_SIZE] = {};
};

download_session::download_session() : handle_(std::make_unique<handle>()) {
  initialize_curl_once();
  handle_->multi.reset(curl_multi_init());
  handle_->curl.reset(curl_easy_init());
  if (!handle_->multi || !handle_->curl)
    throw std::runtime_error("libcurl could not make a transfer handle");
}

download_session::~download_session() = default;

namespace {

// What the callbacks of one transfer share. They run inside libcurl, so a
// failure is kept here and thrown once libcurl has returned.
struct transfer {
  CURL* curl;
  const std::string& url;
  const std::string& filename;
  const std::string& file_path;
  const progress_observer& observer;
  // Fed the same chunks as the file, so a pinned link is checked without a
  // second read of what may be a large installer.
  std::unique_ptr<sha256_digest> digest{};
  std::unique_ptr<staged_file> file{};
  // `received` counts the bytes in the file; `gathered` are taken from
  // libcurl but not yet written, since `gathered_since`.
  std::uint64_t received = 0;
  std::string gathered{};
  clock::time_point gathered_since{};
  std::string reason_phrase{};
  std::exception_ptr failure{};
  clock::time_point last_arrival = clock::now();

  std::optional<std::uint64_t> announced_length() const {
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0) return std::nullopt;
    return static_cast<std::uint64_t>(length);
  }

  std::runtime_error file_problem(const std::string& what,
                                  const std::filesystem::filesystem_error& error) const {
    return std::runtime_error(what + " '" + file_path + "' for " + shown_link(url) + ": " +
                              error.code().message());
  }

  // The status and the name are judged before the file exists, so an error
  // page or a name Windows refuses never leaves a file behind.
  void create_file() {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status <= 599) {
      std::string message = "the server answered " + std::to_string(status);
      if (!reason_phrase.empty()) message += " " + reason_phrase;
      message += " for " + shown_link(url);
      long redirects = 0;
      char* address = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &address);
      if (redirects > 0 && address) message += " (redirected to " + shown_link(address) + ")";
      throw http_failure(message);
    }
    if (const auto problem = platform::windows_file_name_problem(filename)) {
      throw std::runtime_error("cannot save " + shown_link(url) + " as '" + filename + "': " +
                               *problem);
    }
    try {
      file = std::make_unique<staged_file>(platform::path_from_utf8(file_path));
    } catch (const std::filesystem::filesystem_error& error) {
      throw file_problem("cannot create the file", error);
    }
  }

  void take_chunk(std::string_view chunk) {
    if (!file) create_file();
    if (digest) digest->add(chunk);
    last_arrival = clock::now();
    // Gathered bytes go first, so the file keeps the body's order.
    if (chunk.size() >= gathered_below || gathered.size() + chunk.size() > block_size)
      write_gathered();
    if (chunk.size() >= gathered_below) {
      write_block(chunk);
      return;
    }
    if (gathered.empty()) gathered_since = last_arrival;
    gathered.append(chunk);
  }

  void write_gathered() {
    if (gathered.empty()) return;
    write_block(gathered);
    gathered.clear();
  }

  // The observer hears of a block only once it is in the file, so a full
  // disk stops the transfer before anything of the failed block is counted.
  void write_block(std::string_view block) {
    try {
      file->write(block.data(), block.size());
    } catch (const std::filesystem::filesystem_error& error) {
      throw file_problem("cannot write the file", error);
    }
    for (std::size_t told = 0; told < block.size(); told += largest_observed_piece) {
      received += std::min(largest_observed_piece, block.size() - told);
      tell_observer();
    }
  }

  void tell_observer() const {
    if (observer && !observer(transfer_progress{received, announced_length()})) {
      throw http_failure("the transfer of " + shown_link(url) + " was abandoned after " +
                         std::to_string(received) + " bytes");
    }
  }

  // Called while nothing arrives too: the observer can end the transfer, and
  // a server that has gone quiet is given up.
  void keep_waiting() {
    if (!gathered.empty() && clock::now() - gathered_since >= longest_gathering) write_gathered();
    const std::chrono::milliseconds limit = test_stall_limit().value_or(stall_limit);
    if (clock::now() - last_arrival >= limit) {
      throw http_failure("no data came from " + shown_link(url) + " for " + duration_text(limit) +
                         ", so it was given up");
    }
    tell_observer();
  }
};

std::size_t write_body(char* data, std::size_t, std::size_t count, void* user) {
  auto& state = *static_cast<transfer*>(user);
  try {
    state.take_chunk(std::string_view(data, count));
    return count;
  } catch (...) {
    state.failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

// Keeps the reason phrase of the latest status line, which libcurl does not
// report; redirects and interim responses each bring their own.
std::size_t read_header(char* data, std::size_t, std::size_t count, void* user) {
  auto& state = *static_cast<transfer*>(user);
  state.last_arrival = clock::now();
  const std::string_view line(data, count);
  if (line.starts_with("HTTP/")) {
    const std::size_t code = line.find(' ');
    const std::size_t reason = code == line.npos ? line.npos : line.find(' ', code + 1);
    std::string phrase = reason == line.npos ? std::string() : std::string(line.substr(reason + 1));
    while (!phrase.empty() && (phrase.back() == '\n' || phrase.back() == '\r')) phrase.pop_back();
    state.reason_phrase = platform::one_line(phrase);
  }
  return count;
}

int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& state = *static_cast<transfer*>(user);
  try {
    state.keep_waiting();
    return 0;
  } catch (...) {
    state.failure = std::current_exception();
    return 1;
  }
}

void set_transfer_options(CURL* curl, char* error_buffer, transfer& state) {
  // Options of an earlier link must not leak into this one; the connections
  // and TLS sessions survive the reset.
  curl_easy_reset(curl);
  error_buffer[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, state.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, allowed_protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, allowed_protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, most_redirects);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, largest_chunk);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
  // The system store holds the roots users and their companies trust; a
  // proxy that blocks revocation servers must not fail every download.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS,
                   static_cast<long>(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
  if (!test_certificate_authority().empty()) {
    const std::string pem_file = platform::utf8_from_path(test_certificate_authority());
    curl_easy_setopt(curl, CURLOPT_CAINFO, pem_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
}

// Runs the transfer set up on the session's handle through its multi handle,
// which, unlike curl_easy_perform, wakes up as often as the window needs.
CURLcode perform(download_session::handle& session) {
  CURLM* multi = session.multi.get();
  CURL* curl = session.curl.get();
  if (const CURLMcode code = curl_multi_add_handle(multi, curl); code != CURLM_OK)
    throw std::runtime_error(std::string("libcurl could not start a transfer: ") +
                             curl_multi_strerror(code));
  const auto remove = [multi](CURL* added) { curl_multi_remove_handle(multi, added); };
  const std::unique_ptr<CURL, decltype(remove)> added(curl, remove);
  for (int running = 1;;) {
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code == CURLM_OK && running > 0)
      code = curl_multi_poll(multi, nullptr, 0, wake_up_milliseconds, nullptr);
    if (code != CURLM_OK)
      throw std::runtime_error(std::string("libcurl failed: ") + curl_multi_strerror(code));
    if (running == 0) break;
  }
  int queued = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) return message->data.result;
  }
  return CURLE_RECV_ERROR;
}

// Fetches one link into its file; throws http_failure for the HTTP side and
// another exception for the file side, with the reason.
void fetch(const std::string& url, const std::string& destination_folder,
           download_session::handle& session, const progress_observer& observer) {
  std::error_code error;
  std::filesystem::create_directories(platform::path_from_utf8(destination_folder), error);
  if (error) {
    throw std::runtime_error("cannot create the folder '" + destination_folder + "' for " +
                             shown_link(url) + ": " + error.message());
  }
  const std::string filename = file_name_from_link(url);
  const std::string file_path = destination_folder + platform::path_separator + filename;
  check_link(url);
  const link_pin pin = pin_of(url);
  if (pin.present && pin.sha256.empty()) {
    throw http_failure("the pin in " + shown_link(url) +
                       " is not a SHA-256 (64 hexadecimal digits)");
  }

  transfer state{session.curl.get(), url, filename, file_path, observer};
  if (pin.present) state.digest = std::make_unique<sha256_digest>();
  set_transfer_options(session.curl.get(), session.error_buffer, state);
  const CURLcode result = perform(session);
  if (state.failure) std::rethrow_exception(state.failure);
  if (result != CURLE_OK) {
    const std::string detail = session.error_buffer;
    throw http_failure(shown_link(url) + " could not be fetched: " +
                       (detail.empty() ? curl_easy_strerror(result) : detail));
  }
  state.write_gathered();
  // libcurl notices a body cut short on most connections, but not where the
  // connection's end is the body's end; a length that doesn't match is a
  // broken transfer all the same.
  if (const auto length = state.announced_length(); length && *length != state.received) {
    throw http_failure(shown_link(url) + " ended after " + std::to_string(state.received) +
                       " of the " + std::to_string(*length) + " bytes the server announced");
  }
  if (!state.file) state.create_file();
  if (state.digest) {
    const std::string actual = state.digest->hex();
    if (actual != pin.sha256) {
      throw http_failure("the file from " + shown_link(url) + " has SHA-256 " + actual +
                         ", but the link pins " + pin.sha256);
    }
  }
  const std::filesystem::path target = platform::path_from_utf8(file_path);
  try {
    // Where an earlier file would be lost to a power cut right after the
    // move, the bytes go to the disk first.
    std::error_code unknown;
    state.file->close(/*durable=*/std::filesystem::exists(target, unknown));
  } catch (const std::filesystem::filesystem_error& failure) {
    throw state.file_problem("cannot write the file", failure);
  }
  // The mark goes on before the move, so the file is never in place
  // unmarked; a file system without room for it still holds a good download.
  char* address = nullptr;
  curl_easy_getinfo(session.curl.get(), CURLINFO_EFFECTIVE_URL, &address);
  platform::write_origin_mark(state.file->temporary_path(), address ? address : url);
  try {
    state.file->move_into_place();
  } catch (const std::filesystem::filesystem_error& failure) {
    throw state.file_problem("cannot put the download in place as", failure);
  }
}

// The one place that prints: every outcome of a download becomes one line.
template <typename Download>
void report(const std::string& url, const std::string& destination_folder,
            Download&& download) {
  std::string line;
  try {
    download();
    line = "File '" + file_name_from_link(url) +
           "' downloaded successfully to '" + destination_folder + "'";
  } catch (const http_failure& failure) {
    line = std::string("Error downloading file: ") + failure.what();
  } catch (const std::exception& failure) {
    line = std::string("An unexpected error occurred: ") + failure.what();
  } catch (...) {
    line = "An unexpected error occurred: an unknown failure";
  }
  platform::print_console_line(line);
}

}  // namespace

std::string file_name_from_link(const std::string& url) {
  const std::string_view path = std::string_view(url).substr(0, url.find_first_of("?#"));
  return std::string(path.substr(path.find_last_of("/\\") + 1));
}

void download_file(const std::string& url, const std::string& destination_folder) {
  report(url, destination_folder, [&] {
    download_session session;
    fetch(url, destination_folder, session.get(), {});
  });
}

void download_file(const std::string& url, const std::string& destination_folder,
                   download_session& session, const progress_observer& observer) {
  report(url, destination_folder,
         [&] { fetch(url, destination_folder, session.get(), observer); });
}

void trust_certificate_authority_for_tests(const std::filesystem::path& pem_file) {
  test_certificate_authority() = pem_file;
}

void shorten_stall_limit_for_tests(std::optional<std::chrono::milliseconds> limit) {
  test_stall_limit() = limit;
}

}  // namespace kalvora
