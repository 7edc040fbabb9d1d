#include "platform/text/size_text.h"

#include <array>
#include <cstdio>

namespace kalvora::platform {

std::string size_text(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  static constexpr std::array<const char*, 5> units = {"kB", "MB", "GB", "TB", "PB"};
  // Rounded to tenths of the unit before the unit is chosen, so that 999,950
  // bytes reads "1.0 MB" rather than "1000.0 kB".
  const auto tenths_of = [bytes](std::uint64_t divisor) {
    const std::uint64_t tenth = divisor / 10;
    return bytes / tenth + (bytes % tenth >= tenth / 2 ? 1 : 0);
  };
  std::size_t unit = 0;
  std::uint64_t divisor = 1000;
  while (unit + 1 < units.size() && tenths_of(divisor) >= 10000) {
    ++unit;
    divisor *= 1000;
  }
  const std::uint64_t tenths = tenths_of(divisor);
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
                static_cast<unsigned long long>(tenths % 10), units[unit]);
  return text;
}

}  // namespace kalvora::platform
