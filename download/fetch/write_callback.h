// libcurl's write callback: the body of a transfer into its file.
#pragma once

#include <cstddef>

namespace kalvora {

// Hands `count` body bytes at `data` to the transfer (`user`) and returns
// `count`; the file is created with the first bytes, and the body of a
// redirect (any 3xx status) is passed over. On failure keeps it in the
// transfer and returns CURL_WRITEFUNC_ERROR, which ends the transfer.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) noexcept;

}  // namespace kalvora
