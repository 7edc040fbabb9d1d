// The figures shown under the progress bar while a link is fetched.
#pragma once

#include <QString>

#include <cstdint>

#include "download/fetch/transfer_progress.h"

namespace kalvora {

// Returns `bytes` in decimal units with one decimal, as "12.3 MB", or as
// "512 bytes" below a kilobyte.
QString size_text(std::uint64_t bytes);

// Returns "42% · 12.3 MB of 30.0 MB" for a transfer of known length, or the
// received size alone, "12.3 MB", when the server announced none.
QString progress_figures(const transfer_progress& progress);

}  // namespace kalvora
