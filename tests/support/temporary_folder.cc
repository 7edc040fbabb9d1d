#include "tests/support/temporary_folder.h"

#include "platform/files/folders.h"
#include "platform/files/long_path.h"
#include "platform/placing/held_files.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"

#include <QDir>
#include <QTemporaryDir>

#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::testing {
namespace {

#ifdef _WIN32
// Through calls that take a tree deeper than MAX_PATH, which
// std::filesystem::remove_all can't list with MinGW's runtime. A link or
// junction goes itself, never what it points to.
void remove_tree(const std::filesystem::path& folder) {
  std::error_code error;
  for (const platform::folder_entry& entry : platform::folder_entries(folder, error)) {
    const std::filesystem::path path = folder / entry.name;
    const DWORD attributes = GetFileAttributesW(platform::long_path(path).c_str());
    const bool is_folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (is_folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
      remove_tree(path);
    else if (is_folder)
      RemoveDirectoryW(platform::long_path(path).c_str());
    else
      static_cast<void>(platform::remove_file(path, platform::real_system()));
  }
  RemoveDirectoryW(platform::long_path(folder).c_str());
}
#else
void remove_tree(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
#endif

}  // namespace

temporary_folder::temporary_folder(place where) {
  const QString name = QStringLiteral("kalvora-test-XXXXXX");
  // A relative template makes the folder in the working directory.
  QTemporaryDir folder(where == place::working_directory ? name : QDir::tempPath() + "/" + name);
  if (!folder.isValid()) throw std::runtime_error("cannot create a temporary folder");
  folder.setAutoRemove(false);
  // Qt's paths use "/" on Windows too; the program's own paths use "\\".
  const std::filesystem::path made =
      platform::path_from_utf8(folder.path().toStdString()).make_preferred();
  path_ = where == place::working_directory ? made.filename() : made;
}

temporary_folder::~temporary_folder() {
  remove_tree(path_);
}

}  // namespace kalvora::testing
