#include "download/file_download.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/platform.h"

namespace kalvora {
namespace {

// A failure of the HTTP side: the address, the connection, the status or the
// transfer. Every other exception is a failure of the file side.
class http_failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Larger chunks would let one write hold more of the body in memory at once.
constexpr long largest_chunk = 8192;

// Redirect chains longer than a browser's limit are loops in practice.
constexpr long most_redirects = 10;

constexpr const char* allowed_protocols = "http,https";

std::filesystem::path& test_certificate_authority() {
  static std::filesystem::path pem_file;
  return pem_file;
}

void initialize_curl_once() {
  // curl_global_init is not thread-safe; a function-local static is.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl could not start: ") +
                             curl_easy_strerror(result));
  }
}

std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Refuses a link before libcurl sees it, because libcurl would guess a scheme
// for one that has none.
void check_link(const std::string& url) {
  if (url.empty()) throw http_failure("the link is empty");
  if (url.find('\0') != std::string::npos) throw http_failure("the link holds a NUL character");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) throw std::bad_alloc();
  const CURLUcode result =
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (result != CURLUE_OK) {
    throw http_failure("'" + url + "' is not a usable address: " + curl_url_strerror(result));
  }
  char* scheme_text = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme_text, 0);
  const std::unique_ptr<char, decltype(&curl_free)> scheme(scheme_text, &curl_free);
  const std::string_view name = scheme ? scheme.get() : "";
  if (name != "http" && name != "https") {
    throw http_failure("the scheme '" + std::string(name) + "' of '" + url +
                       "' is not allowed: only http and https are");
  }
}

// The file a download writes, created only once the response has proved
// worth saving.
class output_file {
 public:
  explicit output_file(std::string path_text) : path_text_(std::move(path_text)) {}

  bool created() const { return file_ != nullptr; }

  void create() {
    const std::filesystem::path path = platform::path_from_utf8(path_text_);
#ifdef _WIN32
    file_.reset(_wfopen(path.c_str(), L"wb"));
#else
    file_.reset(std::fopen(path.c_str(), "wb"));
#endif
    if (!file_) throw std::runtime_error("cannot create the file " + quoted_reason());
    // Unbuffered, so a full disk shows in the write of the very chunk it hits.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  }

  // Returns how many bytes reached the file; fewer than given on failure.
  std::size_t write(std::string_view bytes) {
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file_.get());
    if (written < bytes.size()) problem_ = "cannot write the file " + quoted_reason();
    return written;
  }

  const std::string& problem() const { return problem_; }

  void close() {
    if (std::fclose(file_.release()) != 0) {
      throw std::runtime_error("cannot close the file " + quoted_reason());
    }
  }

 private:
  std::string quoted_reason() const {
    return "'" + path_text_ + "': " + std::generic_category().message(errno);
  }

  struct closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::string path_text_;
  std::unique_ptr<std::FILE, closer> file_;
  std::string problem_;
};

}  // namespace

struct download_session::handle {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{nullptr, &curl_easy_cleanup};
  char error_buffer[CURL_ERROR_SIZE] = {};
};

download_session::download_session() : handle_(std::make_unique<handle>()) {
  initialize_curl_once();
  handle_->curl.reset(curl_easy_init());
  if (!handle_->curl) throw std::runtime_error("libcurl could not make a transfer handle");
}

download_session::~download_session() = default;

namespace {

// What the callbacks of one transfer share. They run inside libcurl, so a
// failure is kept here and thrown once libcurl has returned.
struct transfer {
  CURL* curl;
  const std::string& filename;
  output_file& file;
  const progress_observer& observer;
  std::uint64_t received = 0;
  std::string reason_phrase{};
  std::exception_ptr failure{};

  // The status and the name are judged before the file exists, so an error
  // page or a name Windows refuses never leaves a file behind.
  void create_file() {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status <= 599) {
      char* address = nullptr;
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &address);
      std::string message = "the server answered " + std::to_string(status);
      if (!reason_phrase.empty()) message += " " + reason_phrase;
      throw http_failure(message + " for " + (address ? address : "the link"));
    }
    if (const auto problem = platform::windows_file_name_problem(filename)) {
      throw std::runtime_error("cannot save as '" + filename + "': " + *problem);
    }
    file.create();
  }

  std::size_t take_chunk(std::string_view chunk) {
    if (!file.created()) create_file();
    const std::size_t written = file.write(chunk);
    if (written < chunk.size()) {
      failure = std::make_exception_ptr(std::runtime_error(file.problem()));
      return written;
    }
    received += written;
    if (observer) {
      curl_off_t length = -1;
      curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      transfer_progress progress{received, std::nullopt};
      if (length >= 0) progress.total = static_cast<std::uint64_t>(length);
      if (!observer(progress)) {
        throw http_failure("the transfer was abandoned after " + std::to_string(received) +
                           " bytes");
      }
    }
    return written;
  }
};

std::size_t write_body(char* data, std::size_t, std::size_t count, void* user) {
  auto& state = *static_cast<transfer*>(user);
  try {
    return state.take_chunk(std::string_view(data, count));
  } catch (...) {
    state.failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

// Keeps the reason phrase of the latest status line, which libcurl does not
// report; redirects and interim responses each bring their own.
std::size_t read_header(char* data, std::size_t, std::size_t count, void* user) {
  auto& state = *static_cast<transfer*>(user);
  const std::string_view line(data, count);
  if (line.starts_with("HTTP/")) {
    const std::size_t code = line.find(' ');
    const std::size_t reason = code == line.npos ? line.npos : line.find(' ', code + 1);
    state.reason_phrase =
        reason == line.npos ? std::string() : one_line(std::string(line.substr(reason + 1)));
  }
  return count;
}

void set_transfer_options(CURL* curl, char* error_buffer, const std::string& url,
                          transfer& state) {
  // Options of an earlier link must not leak into this one; the connections
  // and TLS sessions survive the reset.
  curl_easy_reset(curl);
  error_buffer[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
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
}

// Fetches one link into its file; throws http_failure for the HTTP side and
// another exception for the file side, with the reason.
void fetch(const std::string& url, const std::string& destination_folder,
           download_session::handle& session, const progress_observer& observer) {
  std::error_code error;
  std::filesystem::create_directories(platform::path_from_utf8(destination_folder), error);
  if (error) {
    throw std::runtime_error("cannot create the folder '" + destination_folder +
                             "': " + error.message());
  }
  const std::string filename = file_name_from_link(url);
  const std::string file_path = destination_folder + platform::path_separator + filename;
  check_link(url);

  output_file file(file_path);
  transfer state{session.curl.get(), filename, file, observer};
  set_transfer_options(session.curl.get(), session.error_buffer, url, state);
  const CURLcode result = curl_easy_perform(session.curl.get());
  if (state.failure) std::rethrow_exception(state.failure);
  if (result != CURLE_OK) {
    std::string message = curl_easy_strerror(result);
    const std::string detail = one_line(session.error_buffer);
    if (!detail.empty() && detail != message) message += ": " + detail;
    throw http_failure(message);
  }
  if (!file.created()) state.create_file();
  file.close();
  // A file system without room for the mark still holds a good download.
  platform::write_origin_mark(platform::path_from_utf8(file_path), url);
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
  return url.substr(url.find_last_of("/\\") + 1);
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

}  // namespace kalvora
