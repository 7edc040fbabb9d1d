#include "platform/system_calls.h"

#include "platform/file_replace.h"
#include "platform/shell_open.h"

namespace kalvora::platform {

const system_calls& real_system() {
  static const system_calls real{
      open_with_default_action,
#ifdef _WIN32
      call_replace_file,
#endif
      std::nullopt,
  };
  return real;
}

}  // namespace kalvora::platform
