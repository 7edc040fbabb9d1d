#include "platform/files/file_sync.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>

#include "platform/text/system_message.h"
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace kalvora::platform {

#ifdef _WIN32
std::error_code sync_to_disk(int descriptor) {
  // _commit would say EBADF for every failure; FlushFileBuffers' own code
  // keeps the system's words for a full disk or a device that went away.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE)
    return windows_error(ERROR_INVALID_HANDLE);
  if (!FlushFileBuffers(handle)) return windows_error(GetLastError());
  return {};
}
#else
std::error_code sync_to_disk(int descriptor) {
  int result;
  do {
    result = fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::error_code(errno, std::generic_category());
  return {};
}
#endif

}  // namespace kalvora::platform
