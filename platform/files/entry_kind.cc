#include "platform/files/entry_kind.h"

namespace kalvora::platform {
namespace {

// IsReparseTagNameSurrogate: the tag's bit that says the reparse point
// names another entry.
constexpr std::uint32_t name_surrogate_bit = 0x20000000;

}  // namespace

entry_kind kind_of_entry(std::uint32_t attributes, std::uint32_t reparse_tag) {
  const bool reparse_point = (attributes & attribute_reparse_point) != 0;
  if (reparse_point && (reparse_tag & name_surrogate_bit) != 0) return {};
  const bool directory = (attributes & attribute_directory) != 0;
  return {!directory, directory};
}

}  // namespace kalvora::platform
