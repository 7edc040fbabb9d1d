#include "platform/system_message.h"

#ifdef _WIN32
#include "platform/file_names.h"

#include <windows.h>

#include <memory>

namespace kalvora::platform {

std::string system_message(unsigned long error) {
  wchar_t* buffer = nullptr;
  // FORMAT_MESSAGE_IGNORE_INSERTS: some messages hold %1 placeholders that
  // would otherwise be read from an argument list that isn't there.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, LocalFree);
  if (length == 0 || !buffer) return "error " + std::to_string(error);
  std::wstring text(buffer, length);
  for (wchar_t& c : text)
    if (c == L'\r' || c == L'\n') c = L' ';
  while (!text.empty() && (text.back() == L' ' || text.back() == L'.')) text.pop_back();
  return utf8_from_path(std::filesystem::path(text));
}

}  // namespace kalvora::platform
#endif
