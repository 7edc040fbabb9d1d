// libcurl's header callback: what a transfer keeps of each response's head.
#pragma once

#include <cstddef>

namespace kalvora {

// Keeps the reason phrase of the latest status line in the transfer (`user`),
// since libcurl does not report it, and the response's Content-Length and
// Location as the server wrote them; redirects and interim responses each
// bring their own. Returns `count`, or 0 on failure, which ends the transfer
// with the failure kept in it.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) noexcept;

}  // namespace kalvora
