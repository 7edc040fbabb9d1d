// Refusing a link before anything is fetched for it.
#pragma once

#include <string>

#include "download/fetch/link_pin.h"

namespace kalvora {

// Returns the pin of `url` once the link is found fit to fetch: not empty,
// without a NUL, an address that libcurl parses, with the scheme http or
// https, and a pin, if any, of 64 hexadecimal digits. Throws
// error_downloading_file naming the link otherwise.
link_pin check_link(const std::string& url);

// Throws error_downloading_file naming `url` unless `target`, an address that
// it redirects to, is one that libcurl parses with the scheme http or https.
void check_redirect(const std::string& url, const std::string& target);

}  // namespace kalvora
