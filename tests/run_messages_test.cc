#include "download/run_messages.h"

#include "download/fetch/download_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kalvora {
namespace {

// The run's and fetching's lines word for word: the success and failure
// lines of a link, and the run's own.
TEST(RunMessages, EachLineInItsWords) {
  const struct {
    const char* what;
    std::string line;
    const char* expected;
  } cases[] = {
      {"no section", section_not_found_line(), "Section 'links' not found."},
      {"a folder that can't be listed", listing_failure_line("/home/u/Downloads", "Permission denied"),
       "Error listing the folder '/home/u/Downloads': Permission denied"},
      {"an installer that can't be opened",
       opening_failure_line("C:\\u\\Downloads\\setup.exe", "Access is denied."),
       "Error opening 'C:\\u\\Downloads\\setup.exe': Access is denied."},
      {"a link fetched", success_line("setup.exe", "./Downloads"),
       "File 'setup.exe' downloaded successfully to './Downloads'"},
      {"a file saved without the mark", unmarked_line("setup.exe", "./Downloads", "FAT32"),
       "File 'setup.exe' in './Downloads' was saved without the mark of the internet: FAT32"},
      {"a failure of the HTTP side",
       failure_line(std::make_exception_ptr(error_downloading_file("HTTP status 404"))),
       "Error downloading file: HTTP status 404"},
      {"any other failure", failure_line(std::make_exception_ptr(std::runtime_error("disk full"))),
       "An unexpected error occurred: disk full"},
      {"a failure of no known type", failure_line(std::make_exception_ptr(42)),
       "An unexpected error occurred: an unknown failure"},
      {"the unexpected error's line", unexpected_error_line("out of memory"),
       "An unexpected error occurred: out of memory"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected) << c.what;
}

}  // namespace
}  // namespace kalvora
