#include "platform/shell_open.h"
#include "platform/file_names.h"

#ifdef _WIN32
#include "platform/long_path.h"
#include "platform/system_message.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <system_error>
#else
#include <QProcess>
#include <QStringList>
#endif

namespace kalvora::platform {
namespace {

#ifdef _WIN32
// COM on this thread for as long as the call lasts: the shell may hand the
// file to an extension that needs it. Apartment-threaded, as the shell asks;
// a thread that already has COM answers S_FALSE, which must be balanced all
// the same, or RPC_E_CHANGED_MODE when it runs in the multithreaded
// apartment, which is not ours to end and still serves ShellExecuteExW.
class com_for_this_call {
 public:
  com_for_this_call()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~com_for_this_call() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  com_for_this_call(const com_for_this_call&) = delete;
  com_for_this_call& operator=(const com_for_this_call&) = delete;

  std::optional<std::string> problem() const {
    if (SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE) return std::nullopt;
    return "COM could not be started for the shell: " +
           system_message(static_cast<unsigned long>(result_));
  }

 private:
  HRESULT result_;
};

// The shell and CreateProcessW take no "\\?\" path, so a path of MAX_PATH
// or more is given by its 8.3 name where the volume keeps those; else it is
// handed over as it is and the shell says why it can't.
std::wstring shell_path(const std::filesystem::path& path) {
  if (path.native().size() < MAX_PATH) return path.native();
  const std::wstring extended = long_path(path).native();
  const DWORD size = GetShortPathNameW(extended.c_str(), nullptr, 0);
  if (size == 0) return path.native();
  std::wstring short_path(size, L'\0');
  const DWORD length = GetShortPathNameW(extended.c_str(), short_path.data(), size);
  if (length == 0 || length >= size) return path.native();
  short_path.resize(length);
  if (short_path.starts_with(L"\\\\?\\UNC\\"))
    short_path = L"\\" + short_path.substr(7);
  else if (short_path.starts_with(L"\\\\?\\"))
    short_path = short_path.substr(4);
  return short_path.size() < MAX_PATH ? short_path : path.native();
}
#endif

std::optional<std::string> open_with_desktop(const std::filesystem::path& file,
                                             [[maybe_unused]] void* owner_window) {
#ifdef _WIN32
  const com_for_this_call com;
  if (auto problem = com.problem()) return problem;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  const std::filesystem::path& whole = error ? file : absolute;
  const std::wstring path = shell_path(whole);
  // Explorer starts a program in its own folder; installers that look for
  // their data beside themselves rely on it.
  const std::wstring folder = shell_path(whole.parent_path());
  // A null verb is the file's default action, the same as a double-click in
  // Explorer. ShellExecuteExW rather than ShellExecuteW, whose result is an
  // old code without words of its own: this one leaves a Windows error code.
  // SEE_MASK_FLAG_NO_UI: the shell's own error box would stop the run until
  // someone clicks it, on top of the line that reports the failure.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.hwnd = static_cast<HWND>(owner_window);
  info.lpFile = path.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return std::nullopt;
  return "the shell could not open it: " + system_message(GetLastError());
#else
  // xdg-open hands the file to whatever the desktop associates with it; it is
  // started detached so the program never waits for the opened application.
  const QString path = QString::fromStdString(utf8_from_path(file));
  if (QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{path}))
    return std::nullopt;
  return "the desktop opener xdg-open could not be started";
#endif
}

file_opener& opener_for_tests() {
  static file_opener opener;
  return opener;
}

}  // namespace

std::optional<std::string> open_with_default_action(const std::filesystem::path& file,
                                                    void* owner_window) {
  if (const file_opener& opener = opener_for_tests()) return opener(file);
  return open_with_desktop(file, owner_window);
}

void replace_opener_for_tests(file_opener opener) {
  opener_for_tests() = std::move(opener);
}

}  // namespace kalvora::platform
