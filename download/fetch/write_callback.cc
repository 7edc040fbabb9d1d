#include "download/fetch/write_callback.h"

#include <string_view>

#include "download/fetch/target_file.h"
#include "download/fetch/transfer.h"

namespace kalvora {

std::size_t write_body(char* data, std::size_t, std::size_t count, void* user) noexcept {
  auto& state = *static_cast<transfer*>(user);
  try {
    if (!state.sink.has_file()) state.sink.set_file(create_target_file(state));
    state.sink.take(std::string_view(data, count));
    return count;
  } catch (...) {
    state.failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

}  // namespace kalvora
