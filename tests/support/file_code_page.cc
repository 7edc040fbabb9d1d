#include "tests/support/file_code_page.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::testing {

unsigned file_code_page() {
#ifdef _WIN32
  return GetACP();
#else
  return utf8_code_page;
#endif
}

}  // namespace kalvora::testing
