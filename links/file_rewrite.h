// Replacing a file whole, so that a failure part-way leaves the old one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kalvora {

// Writes `bytes` to a new file beside `target` and moves it over `target`
// only once it is complete and flushed. Throws link_file_error, naming
// `target`'s file name, when any step fails; `target` is then byte for byte
// as it was and the new file is removed.
void rewrite_file(const std::filesystem::path& target, std::string_view bytes);

// Makes every later rewrite_file stop with a write failure after
// `byte_count` bytes of the new file, as a full disk would; nullopt lifts
// the limit. Only tests call this: no program input reaches it.
void limit_rewrites_for_tests(std::optional<std::size_t> byte_count);

}  // namespace kalvora
