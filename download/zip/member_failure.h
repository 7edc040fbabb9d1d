// Why one member of an archive can't be extracted; the archive reads on.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace kalvora {

// Thrown by the reader's steps for one member; `reason` is one line that
// finishes "Error extracting '{member}' from '{archive}': ". A standard
// exception like every other the program throws, so that one escaping its
// member's handler still reaches a handler of the archive's with its reason.
struct member_failure : std::exception {
  explicit member_failure(std::string why) : reason(std::move(why)) {}
  const char* what() const noexcept override { return reason.c_str(); }

  std::string reason;
};

}  // namespace kalvora
