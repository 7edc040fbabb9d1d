#include "links/file_rewrite.h"

#include <string>

#include "links/link_file_lines.h"
#include "platform/placing/file_replace.h"
#include "platform/placing/staged_file.h"
#include "platform/text/file_names.h"
#include "platform/text/system_message.h"

namespace kalvora {

void rewrite_file(const std::filesystem::path& target, std::string_view bytes,
                  const platform::system_calls& system) {
  const std::string file_name = platform::utf8_from_path(target.filename());
  const auto refuse = [&](const std::string& reason) {
    throw unrewritable_file(file_name, reason);
  };

  try {
    // The new file lives in the target's folder: a move within one file
    // system is a single step, across file systems it would be a copy.
    platform::staged_file file(target, system);
    platform::keep_permissions(target, file.temporary_path());

    file.write(bytes.data(), bytes.size());
    file.close(/*durable=*/true);
    file.move_into_place();
  } catch (const std::filesystem::filesystem_error& error) {
    refuse(platform::error_text(error.code()));
  }
}

}  // namespace kalvora
