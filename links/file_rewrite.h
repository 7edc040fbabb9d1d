// Replacing a file whole, so that a failure part-way leaves the old one.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/system_calls.h"

namespace kalvora {

// Writes `bytes` to a new file beside `target` and moves it over `target`
// only once it is complete and flushed, writing and replacing through
// `system`. Where `target` is a symbolic link, or a chain of them, the file
// it leads to is replaced, the new file written beside that one, and the
// link stays as it is. Throws link_file_error, naming `target`'s file name,
// when any step fails; the file is then byte for byte as it was and the new
// file is removed.
void rewrite_file(const std::filesystem::path& target, std::string_view bytes,
                  const platform::system_calls& system);

}  // namespace kalvora
