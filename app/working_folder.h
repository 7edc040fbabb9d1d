// The link list file and the download folder in the folder the program was
// started from.
#pragma once

#include "download/download_run.h"

namespace kalvora {

// Returns the run's inputs as the program uses them: "links.ini",
// "./Downloads", and the working directory's absolute path followed by the
// separator and "Downloads", fetched with the default options through
// `system`, which must outlive the inputs. Throws
// std::filesystem::filesystem_error when the working directory can't be read.
download_run_inputs inputs_in_working_folder(const platform::system_calls& system);

}  // namespace kalvora
