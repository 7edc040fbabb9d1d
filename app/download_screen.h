// The download run as the window shows it.
#pragma once

namespace kalvora {

// The "Download Files" button's action: fetches every link, opens the
// installers and unpacks the archives in the download folder, showing
// progress meanwhile, then builds the main screen.
void download_files();

}  // namespace kalvora
