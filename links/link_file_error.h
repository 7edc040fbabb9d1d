// The one error that the link list file reports to its callers.
#pragma once

#include <stdexcept>

namespace kalvora {

// A links.ini that can't be read, parsed or written; the message is one line
// that names the file and, where it applies, the line or key.
class link_file_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kalvora
