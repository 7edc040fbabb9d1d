#include "links/file_rewrite.h"

#include <string>
#include <system_error>

#include "links/link_file_lines.h"
#include "platform/files/symbolic_links.h"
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

  // A list kept in a synced folder is linked to from the folder where
  // Kalvora starts: replaced there, the link would become a copy that the
  // shared list no longer hears of.
  std::error_code link_error;
  const platform::link_end end = platform::follow_links(target, link_error);
  if (link_error) refuse(platform::error_text(link_error));
  const std::filesystem::path& file_in_place = end.through_link ? end.path : target;
  if (file_in_place.empty()) refuse("its symbolic link leads to no file");

  try {
    // The new file lives in the folder of the file it replaces: a move
    // within one file system is a single step, across file systems it would
    // be a copy.
    platform::staged_file file(file_in_place, system);
    platform::keep_permissions(file_in_place, file.temporary_path());

    file.write(bytes.data(), bytes.size());
    file.close(/*durable=*/true);
    file.move_into_place();
  } catch (const std::filesystem::filesystem_error& error) {
    refuse(platform::error_text(error.code()));
  }
}

}  // namespace kalvora
