/*
 * Folds A to Z through the header's constexpr ascii_lower before comparing bytes, so the bytes of
 * non-ASCII letters must match exactly.
 */
#include "platform/text/ascii_case.h"

#include <algorithm>

namespace kalvora::platform {

std::string ascii_lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](char c) { return ascii_lower(c); });
  return result;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view part) {
  return text.size() >= part.size() && equal_ignoring_ascii_case(text.substr(0, part.size()), part);
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view part) {
  // The size is checked first because the unsigned subtraction would wrap for a longer part; an
  // empty part matches every text.
  return text.size() >= part.size() &&
         equal_ignoring_ascii_case(text.substr(text.size() - part.size()), part);
}

}  // namespace kalvora::platform
