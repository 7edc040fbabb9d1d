#include "download/fetch/write_callback.h"

#include <string_view>

#include "download/fetch/curl_checked.h"
#include "download/fetch/response_meaning.h"
#include "download/fetch/target_file.h"
#include "download/fetch/transfer.h"

namespace kalvora {

std::size_t write_body(char* data, std::size_t, std::size_t count, void* user) noexcept {
  auto& state = *static_cast<transfer*>(user);
  try {
    // A redirect's own body ("moved", a page with a link) is no part of the
    // file: the address it names is fetched next, and a redirect without one
    // is judged by its status once it has ended.
    const long status = get_info<long>(state.curl, CURLINFO_RESPONSE_CODE, "the response status");
    if (sends_on(meaning_of(status, !state.location.empty()))) {
      state.sink.note_arrival();
      return count;
    }
    if (!state.sink.has_file()) state.sink.set_file(create_target_file(state));
    state.sink.take(std::string_view(data, count));
    return count;
  } catch (...) {
    state.failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

}  // namespace kalvora
