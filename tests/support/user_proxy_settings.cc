/*
 * Builds the binary registry value that holds the user's proxy and swaps it in while a test runs.
 * The constructor opens the key and saves the old value, set() overwrites it as often as the test
 * likes, and the destructor writes the saved bytes back, or deletes the value when none was saved.
 * All three share `key_`, which stays open for the object's whole life.
 */
#include "tests/support/user_proxy_settings.h"

#ifdef _WIN32
namespace kalvora::testing {
namespace {

// Internet Settings keep the proxy in this value, which WinHTTP reads:
// a version, a counter, flags, then the server list, the bypass list and the
// script's address, each a length and its bytes.
constexpr const wchar_t* connections_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* settings_value = L"DefaultConnectionSettings";

}  // namespace

std::vector<unsigned char> connection_settings(const std::string& servers,
                                               const std::string& bypass) {
  std::vector<unsigned char> bytes;
  const auto add_number = [&bytes](unsigned long number) {
    // Lowest byte first, so 0x46 becomes 46 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back((number >> shift) & 0xFF);
  };
  const auto add_text = [&](const std::string& text) {
    add_number(static_cast<unsigned long>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  };
  add_number(0x46);
  add_number(1);
  add_number(servers.empty() ? 0x1 : 0x3);  // direct, and a fixed proxy
  add_text(servers);
  add_text(bypass);
  add_text("");
  for (int index = 0; index < 8; ++index) add_number(0);
  return bytes;
}

user_proxy_settings::user_proxy_settings() {
  if (RegCreateKeyExW(HKEY_CURRENT_USER, connections_key, 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS)
    return;
  DWORD size = 0;
  // Without a buffer the call reports just whether the value exists and how many bytes it needs.
  had_value_ = RegQueryValueExW(key_, settings_value, nullptr, nullptr, nullptr, &size) ==
               ERROR_SUCCESS;
  saved_.resize(size);
  if (had_value_ &&
      RegQueryValueExW(key_, settings_value, nullptr, nullptr, saved_.data(), &size) != ERROR_SUCCESS)
    had_value_ = false;
}

user_proxy_settings::~user_proxy_settings() {
  if (!key_) return;
  if (had_value_)
    RegSetValueExW(key_, settings_value, 0, REG_BINARY, saved_.data(),
                   static_cast<DWORD>(saved_.size()));
  else
    RegDeleteValueW(key_, settings_value);
  RegCloseKey(key_);
}

bool user_proxy_settings::set(const std::vector<unsigned char>& bytes) {
  return key_ && RegSetValueExW(key_, settings_value, 0, REG_BINARY, bytes.data(),
                                static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

}  // namespace kalvora::testing
#endif
