/*
 * Sets up what the links of a run share: libcurl itself, the wait, the proxy settings and the
 * multi and easy handles, to which the session's options are applied last. A step that fails
 * throws, and handle_ then releases what was already made.
 */
#include "download/fetch/download_session.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "download/fetch/session_handle.h"
#include "download/fetch/transfer_options.h"

namespace kalvora {
namespace {

void initialize_curl_once() {
  // curl_global_init is not thread-safe; a function-local static is.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  // The result is kept for the whole process, so after a failed start every later session throws
  // here without another try.
  if (result != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl could not start: ") +
                             curl_easy_strerror(result));
  }
}

}  // namespace

download_session::download_session(const platform::system_calls& system,
                                   download_options options)
    : handle_(std::make_unique<session_handle>()), options_(std::move(options)), system_(system) {
  initialize_curl_once();
  if (options_.wait) {
    handle_->watch.wait = options_.wait;
  } else {
    handle_->own_wait = platform::plain_thread_wait();
    handle_->watch.wait = handle_->own_wait.get();
  }
  handle_->proxy = system.read_proxy();
  if (!handle_->proxy) throw std::runtime_error("the proxy settings could not be read");
  handle_->multi.reset(curl_multi_init());
  handle_->curl.reset(curl_easy_init());
  if (!handle_->multi || !handle_->curl)
    throw std::runtime_error("libcurl could not make a transfer handle");
  set_session_options(*handle_, options_);
}

// Defined here because std::unique_ptr needs the complete session_handle to delete it, and the
// header only declares that type.
download_session::~download_session() = default;

}  // namespace kalvora
