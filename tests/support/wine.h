// Whether the tests run under Wine, which lacks a few things Windows has.
#pragma once

namespace kalvora::testing {

// True when this is a Windows process under Wine (its ntdll exports
// wine_get_version); false on Windows itself and on other systems. Tests
// that Wine can't show skip themselves with the reason.
bool running_under_wine();

}  // namespace kalvora::testing
