#include "platform/shell_open.h"
#include "platform/file_names.h"

#ifdef _WIN32
#include "platform/system_message.h"

#include <windows.h>
#include <shellapi.h>
#else
#include <QProcess>
#include <QStringList>
#endif

namespace kalvora::platform {
namespace {

std::optional<std::string> open_with_desktop(const std::filesystem::path& file) {
#ifdef _WIN32
  // A null verb is the file's default action, the same as a double-click in
  // Explorer. ShellExecuteExW rather than ShellExecuteW, whose result is an
  // old code without words of its own: this one leaves a Windows error code.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.lpFile = file.c_str();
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

}  // namespace

std::optional<std::string> open_with_default_action(
    const std::filesystem::path& file) {
  return open_with_desktop(file);
}

}  // namespace kalvora::platform
