#include "tests/support/temporary_folder.h"

#include "platform/file_names.h"

#include <QDir>
#include <QTemporaryDir>

#include <stdexcept>

namespace kalvora::testing {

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
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kalvora::testing
