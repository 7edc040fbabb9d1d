// Member names without the UTF-8 flag, which ZIP stores in code page 437.
#pragma once

#include <string>
#include <string_view>

namespace kalvora {

// Returns `bytes`, read as code page 437, as UTF-8; every byte stands for one
// character, so the conversion can't fail. Bytes below 0x80 are ASCII.
std::string utf8_from_code_page_437(std::string_view bytes);

}  // namespace kalvora
