/*
 * Sorts a link's fragment into three outcomes: no pin, a pin with its digest, or a pin that is
 * present but has no usable digest.
 */
#include "download/fetch/link_pin.h"

#include "platform/network/link_address.h"
#include "platform/text/ascii_case.h"

#include <algorithm>
#include <optional>

namespace kalvora {

link_pin pin_of(std::string_view link) {
  constexpr std::string_view prefix = "sha256=";
  constexpr std::size_t digest_length = 64;
  const std::optional<platform::link_address> address = platform::read_link_address(link);
  if (!address || !address->fragment) return {};
  const std::string_view fragment = *address->fragment;
  if (!fragment.starts_with(prefix)) return {};
  const std::string_view digits = fragment.substr(prefix.size());
  const auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  // A malformed pin still counts as present: 63 digits give {true, ""}, which a caller can tell
  // from no pin.
  if (digits.size() != digest_length || !std::all_of(digits.begin(), digits.end(), is_hex))
    return {true, {}};
  return {true, platform::ascii_lower(digits)};
}

}  // namespace kalvora
