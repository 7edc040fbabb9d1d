// Why one member of an archive can't be extracted; the archive reads on.
#pragma once

#include <string>

namespace kalvora {

// Thrown by the reader's steps for one member; `reason` is one line that
// finishes "Error extracting '{member}' from '{archive}': ".
struct member_failure {
  std::string reason;
};

}  // namespace kalvora
