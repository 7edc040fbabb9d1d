// Refusing a link before anything is fetched for it.
#pragma once

#include <functional>
#include <string>

#include "download/fetch/link_pin.h"

namespace kalvora {

// Returns the pin of `url` once the link is found fit to fetch: not empty,
// without a NUL, an address that libcurl parses, with the scheme http or
// https, and a pin, if any, of 64 hexadecimal digits. Throws
// error_downloading_file naming the link otherwise.
link_pin check_link(const std::string& url);

// Returns the address that a redirect from `address`, on the way from the
// link `url`, sends the client to: `location`, its Location header,
// resolved against `address`. Throws error_downloading_file naming `url`
// when that is no usable address, not an http or https one, or an http one
// after an https `address`, the line ending in what `fate_of_target` says
// stays in the file's place.
std::string redirect_target(const std::string& url, const std::string& address,
                            const std::string& location,
                            const std::function<std::string()>& fate_of_target);

}  // namespace kalvora
