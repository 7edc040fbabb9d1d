/*
 * Turns error codes into text for reports. On Windows, windows_error ties a GetLastError code to
 * windows_category, whose message() and error_text both end in system_message; codes of other
 * categories keep their category's own message.
 */
#include "platform/text/system_message.h"

#ifdef _WIN32
#include "platform/text/file_names.h"

#include <windows.h>

#include <memory>
#endif

namespace kalvora::platform {

#ifdef _WIN32
std::string system_message(unsigned long error) {
  wchar_t* buffer = nullptr;
  // FORMAT_MESSAGE_IGNORE_INSERTS: some messages hold %1 placeholders that
  // would otherwise be read from an argument list that isn't there.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Frees the buffer that FormatMessageW allocated on every return below; a null one is left
  // alone.
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, LocalFree);
  if (length == 0 || !buffer) return "error " + std::to_string(error);
  std::wstring text(buffer, length);
  // Breaks become blanks first, so that the next loop can strip them together with the full stop:
  // "Access is denied.\r\n" ends as "Access is denied".
  for (wchar_t& c : text)
    if (c == L'\r' || c == L'\n') c = L' ';
  while (!text.empty() && (text.back() == L' ' || text.back() == L'.')) text.pop_back();
  return utf8_from_path(std::filesystem::path(text));
}

namespace {

class windows_error_category : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override {
    return system_message(static_cast<unsigned long>(code));
  }
  std::error_condition default_error_condition(int code) const noexcept override {
    return std::system_category().default_error_condition(code);
  }
};

}  // namespace

const std::error_category& windows_category() {
  // Categories compare by address, so error_text's test relies on this single shared object.
  static const windows_error_category category;
  return category;
}

// A code above 0x7FFFFFFF turns negative as an int; the cast back to unsigned long before
// system_message restores it.
std::error_code windows_error(unsigned long code) {
  return std::error_code(static_cast<int>(code), windows_category());
}
#endif

std::string error_text(const std::error_code& error) {
#ifdef _WIN32
  if (error.category() == std::system_category() || error.category() == windows_category())
    return system_message(static_cast<unsigned long>(error.value()));
#endif
  return error.message();
}

}  // namespace kalvora::platform
