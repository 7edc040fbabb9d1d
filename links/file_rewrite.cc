#include "links/file_rewrite.h"

#include <algorithm>
#include <string>

#include "links/link_file_error.h"
#include "platform/file_names.h"
#include "platform/staged_file.h"

namespace kalvora {
namespace {

std::optional<std::size_t> rewrite_byte_limit;

}  // namespace

void rewrite_file(const std::filesystem::path& target, std::string_view bytes) {
  const std::string file_name = platform::utf8_from_path(target.filename());
  const auto refuse = [&](const std::string& reason) {
    throw link_file_error(file_name + ": cannot be rewritten (" + reason +
                          "); it is left as it was");
  };

  try {
    // The new file lives in the target's folder: a move within one file
    // system is a single step, across file systems it would be a copy.
    staged_file file(target);
    // A move gives the target the new file's permissions; keep the ones the
    // user gave.
    std::error_code unknown;
    const std::filesystem::file_status existing = std::filesystem::status(target, unknown);
    if (!unknown && std::filesystem::exists(existing))
      std::filesystem::permissions(file.temporary_path(), existing.permissions());

    const std::size_t allowed = std::min(bytes.size(), rewrite_byte_limit.value_or(bytes.size()));
    file.write(bytes.data(), allowed);
    if (allowed < bytes.size()) refuse("no space left on the device");
    file.close(/*durable=*/true);
    file.move_into_place();
  } catch (const std::filesystem::filesystem_error& error) {
    refuse(error.code().message());
  }
}

void limit_rewrites_for_tests(std::optional<std::size_t> byte_count) {
  rewrite_byte_limit = byte_count;
}

}  // namespace kalvora
