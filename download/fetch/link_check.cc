#include "download/fetch/link_check.h"

#include "download/fetch/download_messages.h"
#include "platform/network/link_address.h"

namespace kalvora {
namespace {

bool fetched(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// Lower-case, as libcurl reads it; empty for no address.
std::string scheme_of(const std::string& address) {
  const platform::address_reading reading = platform::read_address(address);
  return reading.address ? reading.address->scheme : std::string();
}

}  // namespace

link_pin check_link(const std::string& url) {
  if (url.empty()) throw error_downloading_file("the link is empty");
  if (url.find('\0') != std::string::npos)
    throw error_downloading_file("the link " + shown_link(url) + " holds a NUL character");
  // libcurl would guess a scheme for a link that has none, so the scheme is
  // read from the parsed address and judged here.
  const platform::address_reading reading = platform::read_address(url);
  if (!reading.address)
    throw error_downloading_file(shown_link(url) + " is not a usable address: " + reading.refusal);
  if (!fetched(reading.address->scheme)) {
    throw error_downloading_file("the scheme '" + reading.address->scheme + "' of " +
                                 shown_link(url) + " is not allowed: only http and https are");
  }
  link_pin pin = pin_of(url);
  if (pin.present && pin.sha256.empty()) {
    throw error_downloading_file("the pin in " + shown_link(url) +
                                 " is not a SHA-256 (64 hexadecimal digits)");
  }
  return pin;
}

std::string redirect_target(const std::string& url, const std::string& address,
                            const std::string& location,
                            const std::function<std::string()>& fate_of_target) {
  const auto refused = [&](const std::string& target, const std::string& why) {
    return error_downloading_file(shown_link(url) + " could not be fetched: it redirects to " +
                                  shown_address(target) + why);
  };
  const platform::redirect_reading target = platform::read_redirect(url, address, location);
  if (target.url.empty())
    throw refused(location, ", which is not a usable address: " + target.refusal);
  // A server may send the client anywhere, a file on the user's own disk
  // included; only what a link itself may name is fetched.
  if (!fetched(target.scheme))
    throw refused(target.url, ", and only http and https addresses are fetched");
  // Anyone on the way of a plain http hop could answer it with a program of
  // their choice, so what was asked for encrypted stays encrypted.
  if (target.scheme == "http" && scheme_of(address) == "https") {
    const std::string by_way_of =
        address == url ? "" : shown_address(address) + ", which redirects to ";
    throw error_downloading_file(shown_link(url) + " could not be fetched: it redirects to " +
                                 by_way_of + shown_address(target.url) +
                                 ", which is not encrypted; " + fate_of_target());
  }
  return target.url;
}

}  // namespace kalvora
