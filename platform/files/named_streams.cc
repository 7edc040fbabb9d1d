#include "platform/files/named_streams.h"

#ifdef _WIN32
#include "platform/process/owned_handle.h"
#include "platform/text/system_message.h"

#include <windows.h>

namespace kalvora::platform {

// FAT volumes hold no streams, and Wine's volumes say they hold none either:
// there "setup.exe:Zone.Identifier" would become a file of its own beside
// the download.
std::optional<std::string> named_streams_problem(const std::wstring& file) {
  const owned_handle handle(CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
  if (!handle) return system_message(GetLastError());
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(handle.get(), nullptr, 0, nullptr, nullptr, &flags, nullptr,
                                     0))
    return system_message(GetLastError());
  if ((flags & FILE_NAMED_STREAMS) == 0)
    return "its volume keeps no named streams, where Windows keeps the mark (FAT32, exFAT and "
           "many network shares keep none)";
  return std::nullopt;
}

}  // namespace kalvora::platform
#endif
