#include "tests/support/temporary_folder.h"

#include "platform/file_names.h"

#include <QDir>
#include <QTemporaryDir>

#include <stdexcept>

namespace kalvora::testing {

temporary_folder::temporary_folder()
    : previous_working_directory_(std::filesystem::current_path()) {
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kalvora-test-XXXXXX"));
  if (!folder.isValid()) throw std::runtime_error("cannot create a temporary folder");
  folder.setAutoRemove(false);
  // Qt's paths use "/" on Windows too; the program's own paths use "\\".
  path_ = platform::path_from_utf8(folder.path().toStdString()).make_preferred();
  std::filesystem::current_path(path_);
}

temporary_folder::~temporary_folder() {
  std::error_code ignored;
  std::filesystem::current_path(previous_working_directory_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kalvora::testing
