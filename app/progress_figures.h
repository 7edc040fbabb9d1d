// The figures shown under the progress bar while a link is fetched.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

#include "download/download_run.h"

namespace kalvora {

// Returns "42% · 12.3 MB of 30.0 MB" for a transfer of known length, or the
// received size alone, "12.3 MB", when the server announced none: sizes in
// decimal units with one decimal, written as `locale` writes them.
QString progress_figures(const transfer_progress& progress, const QLocale& locale);

}  // namespace kalvora
