#include "app/working_folder.h"

#include "platform/text/file_names.h"

namespace kalvora {

download_run_inputs inputs_in_working_folder(const platform::system_calls& system) {
  // The program never changes its working directory, so the folder read once
  // at the start is the one every later action would read.
  const std::string working_directory = platform::utf8_from_path(std::filesystem::current_path());
  return download_run_inputs{
      .link_file = "links.ini",
      .download_folder = "./Downloads",
      .listed_folder = working_directory + platform::path_separator + "Downloads",
      .fetching = {},
      .system = system,
  };
}

}  // namespace kalvora
