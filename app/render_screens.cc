// Renders the two screens to PNG files for the README, without a display:
// render_screens <folder>.
#include <QApplication>
#include <QPixmap>

#include <chrono>

#include "app/add_link_screen.h"
#include "app/window.h"
#include "app/working_folder.h"
#include "platform/console/console.h"
#include "platform/system/real_system.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Must come before the QApplication is constructed, which is when Qt chooses its platform
  // plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Keeps the folder argument from Qt, which holds a reference to this variable, so it has to
  // outlive `application`.
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  std::unique_ptr<QWidget> window =
      kalvora::create_window({kalvora::inputs_in_working_folder(kalvora::platform::real_system()),
                              kalvora::platform::print_console_line,
                              std::chrono::steady_clock::now});
  window->show();
  QCoreApplication::processEvents();
  if (!window->grab().save(folder + "/main-screen.png")) return 1;
  // Fills the add_link slot that the next lines write through.
  kalvora::add_link_to_ini();
  kalvora::add_link->setText(QStringLiteral("https://example.com/setup.exe"));
  // setText() leaves the cursor at the end, which would scroll a long link's beginning out of the
  // field.
  kalvora::add_link->setCursorPosition(0);
  QCoreApplication::processEvents();
  if (!window->grab().save(folder + "/add-link-screen.png")) return 1;
  return 0;
}
