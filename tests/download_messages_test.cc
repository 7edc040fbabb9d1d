#include "download/fetch/download_messages.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace kalvora {
namespace {

// A link's failure is worded by what failed: the HTTP side's own failures
// begin "Error downloading file: ", everything else is unexpected, a failure
// that is no standard exception as well. The lines that the run brings
// about are checked word for word where the run brings them about.
TEST(failure_line, TheFailuresTypeChoosesItsWords) {
  const struct {
    const char* what;
    std::exception_ptr failure;
    const char* expected;
  } cases[] = {
      {"the HTTP side", std::make_exception_ptr(error_downloading_file("HTTP status 404")),
       "Error downloading file: HTTP status 404"},
      {"a failure of the file side", std::make_exception_ptr(std::runtime_error("disk full")),
       "An unexpected error occurred: disk full"},
      {"a standard exception of another kind", std::make_exception_ptr(std::bad_alloc()),
       "An unexpected error occurred: std::bad_alloc"},
      {"no standard exception", std::make_exception_ptr(42),
       "An unexpected error occurred: an unknown failure"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_line(c.failure), c.expected) << c.what;
}

}  // namespace
}  // namespace kalvora
