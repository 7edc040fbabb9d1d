// Whether the tests run under Wine, which lacks a few things Windows has.
#pragma once

#include <string>

namespace kalvora::testing {

// True when this is a Windows process under Wine (its ntdll exports
// wine_get_version); false on Windows itself and on other systems. Tests
// that Wine can't show skip themselves with the reason.
bool running_under_wine();

// Wine's volumes keep no named streams, as a FAT stick keeps none, so there
// every downloaded file is saved unmarked and a line after its success line
// says so. Returns that line for `file_name` saved in `folder`, ended by a
// line break, under Wine, and "" elsewhere.
std::string unmarked_line_under_wine(const std::string& file_name, const std::string& folder);

// Why the tests of the mark of the internet skip themselves under Wine.
inline constexpr const char* wine_keeps_no_marks =
    "Wine: no alternate data streams, so no Zone.Identifier mark of the internet";

}  // namespace kalvora::testing
