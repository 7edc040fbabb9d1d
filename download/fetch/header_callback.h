// libcurl's header callback: the reason phrase of a transfer's status line.
#pragma once

#include <cstddef>

namespace kalvora {

// Keeps the reason phrase of the latest status line in the transfer (`user`),
// since libcurl does not report it; redirects and interim responses each
// bring their own. Returns `count`, or 0 on failure, which ends the transfer
// with the failure kept in it.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) noexcept;

}  // namespace kalvora
