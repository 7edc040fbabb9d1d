#include "platform/network/certificate_trust.h"

namespace kalvora::platform {

certificate_trust system_certificate_trust() {
#ifdef _WIN32
  // Schannel keeps no folder of roots, and libcurl refuses to be told of one.
  return {.system_store = true, .root_folder = false};
#else
  return {.system_store = false, .root_folder = true};
#endif
}

}  // namespace kalvora::platform
