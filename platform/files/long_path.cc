#include "platform/files/long_path.h"

#include <system_error>
#include <vector>

namespace kalvora::platform {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The parts of `rest` as Windows resolves them before it opens a path.
std::vector<std::wstring> resolved_parts(std::wstring_view rest) {
  std::vector<std::wstring> parts;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::wstring part(rest.substr(0, end));
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (part == L"..") {
      // Above the root there is nothing to go up to; Windows stays there.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (part == L".") continue;
    while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.pop_back();
    if (!part.empty()) parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace

std::wstring extended_form(std::wstring_view path) {
  // Resolving the parts never lengthens a path, so a short one stays short.
  if (path.size() < extended_form_from) return std::wstring(path);
  std::wstring prefix;
  std::wstring_view rest;
  if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2])) {
    prefix = std::wstring(L"\\\\?\\") + path[0] + L":";
    rest = path.substr(3);
  } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // "\\?\" and "\\.\" are taken verbatim already; a device path is no file.
    if (path.size() >= 3 && (path[2] == L'?' || path[2] == L'.')) return std::wstring(path);
    std::wstring_view share = path.substr(2);
    // A share path needs its server and share names, else it is no path to
    // a file.
    std::size_t server_end = 0;
    while (server_end < share.size() && !is_separator(share[server_end])) ++server_end;
    if (server_end == 0 || server_end + 1 >= share.size()) return std::wstring(path);
    std::size_t share_end = server_end + 1;
    while (share_end < share.size() && !is_separator(share[share_end])) ++share_end;
    if (share_end == server_end + 1) return std::wstring(path);
    prefix = L"\\\\?\\UNC\\" + std::wstring(share.substr(0, server_end)) + L"\\" +
             std::wstring(share.substr(server_end + 1, share_end - server_end - 1));
    rest = share.substr(share_end);
  } else {
    return std::wstring(path);
  }
  std::wstring resolved = prefix;
  for (const std::wstring& part : resolved_parts(rest)) resolved += L"\\" + part;
  // A drive's root keeps its separator: "C:" alone is the drive's current
  // folder.
  if (resolved == prefix) resolved += L"\\";
  return resolved;
}

std::filesystem::path long_path(const std::filesystem::path& path) {
#ifdef _WIN32
  std::error_code error;
  // GetFullPathNameW, beneath std::filesystem::absolute, is pure string work
  // and has no MAX_PATH limit of its own; a path it can't take stays as it
  // is for the call to refuse with its own reason.
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  return std::filesystem::path(extended_form(absolute.native()));
#else
  return path;
#endif
}

}  // namespace kalvora::platform
