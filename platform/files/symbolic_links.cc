#include "platform/files/symbolic_links.h"

#ifdef _WIN32
#include "platform/files/entry_kind.h"
#include "platform/files/long_path.h"
#include "platform/process/owned_handle.h"
#include "platform/text/system_message.h"

#include <windows.h>

#include <memory>
#include <string>
#endif

namespace kalvora::platform {

#ifdef _WIN32
namespace {

struct find_closer {
  void operator()(HANDLE find) const { FindClose(find); }
};

bool names_nothing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether the entry `path` is a link of any kind, by its attributes and the
// reparse tag that its folder's listing gives.
bool is_link(const std::wstring& path, DWORD attributes, std::error_code& error) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  WIN32_FIND_DATAW found{};
  HANDLE first =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (first == INVALID_HANDLE_VALUE) {
    error = windows_error(GetLastError());
    return false;
  }
  const std::unique_ptr<void, find_closer> find(first);
  const entry_kind kind = kind_of_entry(found.dwFileAttributes, found.dwReserved0);
  return !kind.regular_file && !kind.folder;
}

}  // namespace

link_end follow_links(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  const std::wstring whole = long_path(path).native();
  const DWORD attributes = GetFileAttributesW(whole.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!names_nothing(GetLastError())) error = windows_error(GetLastError());
    return {path, false, false};
  }
  const bool linked = is_link(whole, attributes, error);
  if (error || !linked) return {path, false, !error};
  // Opening a link without FILE_FLAG_OPEN_REPARSE_POINT opens what its
  // chain ends at, and the handle tells that file's own path.
  const owned_handle file(CreateFileW(whole.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    if (names_nothing(GetLastError())) return {{}, true, false};
    error = windows_error(GetLastError());
    return {};
  }
  std::wstring end(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file.get(), end.data(),
                                                   static_cast<DWORD>(end.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      error = windows_error(GetLastError());
      return {};
    }
    // Too small a buffer is answered with the length it needs, the
    // terminating zero counted; a fitting one with the length without it.
    if (length < end.size()) {
      end.resize(length);
      return {std::filesystem::path(end), true, true};
    }
    end.assign(length, L'\0');
  }
}

#else

link_end follow_links(const std::filesystem::path& path, std::error_code& error) {
  // As many as Linux follows before it answers ELOOP.
  constexpr int most_links = 40;
  error.clear();
  std::filesystem::path end = path;
  bool linked = false;
  for (int links = 0;; ++links) {
    const std::filesystem::file_status status = std::filesystem::symlink_status(end, error);
    if (status.type() == std::filesystem::file_type::not_found) {
      error.clear();
      return {end, linked, false};
    }
    if (error) return {};
    if (!std::filesystem::is_symlink(status)) return {end, linked, true};
    if (links == most_links) {
      error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return {};
    }
    const std::filesystem::path target = std::filesystem::read_symlink(end, error);
    if (error) return {};
    end = target.is_absolute() ? target : end.parent_path() / target;
    linked = true;
  }
}

#endif

}  // namespace kalvora::platform
