#include "links/file_rewrite.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <string>

#include "links/link_file_error.h"
#include "platform/platform.h"

namespace kalvora {
namespace {

std::optional<std::size_t> rewrite_byte_limit;

QString qt_path(const std::filesystem::path& path) {
  return QString::fromStdString(platform::utf8_from_path(path));
}

// Removes the new file on every way out except success.
class new_file_guard {
 public:
  explicit new_file_guard(QFile& file) : file_(file) {}
  ~new_file_guard() {
    if (kept_) return;
    file_.close();
    file_.remove();
  }
  new_file_guard(const new_file_guard&) = delete;
  new_file_guard& operator=(const new_file_guard&) = delete;
  void keep() { kept_ = true; }

 private:
  QFile& file_;
  bool kept_ = false;
};

}  // namespace

void rewrite_file(const std::filesystem::path& target, std::string_view bytes) {
  const std::string file_name = platform::utf8_from_path(target.filename());
  const auto refuse = [&](const QString& reason) {
    throw link_file_error(file_name + ": cannot be rewritten (" + reason.toStdString() +
                          "); it is left as it was");
  };

  // The new file lives in the target's folder: a move within one file system
  // is a single step, across file systems it would be a copy.
  QFile file;
  for (int attempt = 0; attempt < 10 && !file.isOpen(); ++attempt) {
    const QString suffix =
        QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0');
    file.setFileName(qt_path(target) + u'.' + suffix + QStringLiteral(".tmp"));
    file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
  }
  if (!file.isOpen()) refuse("no new file beside it: " + file.errorString());
  new_file_guard guard(file);

  // A rename takes the new file's permissions; keep the ones the user gave.
  if (QFile::exists(qt_path(target)))
    file.setPermissions(QFile::permissions(qt_path(target)));

  const std::size_t allowed = std::min(bytes.size(), rewrite_byte_limit.value_or(bytes.size()));
  if (file.write(bytes.data(), static_cast<qint64>(allowed)) != static_cast<qint64>(allowed))
    refuse(file.errorString());
  if (allowed < bytes.size()) refuse(QStringLiteral("no space left on the device"));
  if (!file.flush()) refuse(file.errorString());
  file.close();
  if (file.error() != QFileDevice::NoError) refuse(file.errorString());

  try {
    platform::replace_file(platform::path_from_utf8(file.fileName().toStdString()), target);
  } catch (const std::filesystem::filesystem_error& error) {
    refuse(QString::fromStdString(error.code().message()));
  }
  guard.keep();
}

void limit_rewrites_for_tests(std::optional<std::size_t> byte_count) {
  rewrite_byte_limit = byte_count;
}

}  // namespace kalvora
