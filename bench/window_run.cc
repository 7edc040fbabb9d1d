// Presses "Download Files" once in the real window, drawn offscreen, in the
// working folder, and tells how long the run took: the benchmark's stand-in
// for a user.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/download_screen.h"
#include "app/window.h"
#include "app/working_folder.h"
#include "platform/console/console.h"
#include "platform/process/freed_memory.h"
#include "platform/system/real_system.h"

// The peak resident memory of this program, in KiB. getrusage would count
// the parent's memory from before the exec too; VmHWM starts afresh.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Usage: kalvora_window_run [--trust certificate-authority.pem]
// Prints "run_seconds <seconds>" and "peak_kib <KiB>" on standard error; the run's own console
// lines go to standard output as they would for a user.
int main(int argc, char** argv) {
  kalvora::platform::keep_freed_memory();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  kalvora::download_run_inputs inputs =
      kalvora::inputs_in_working_folder(kalvora::platform::real_system());
  if (argc == 3 && std::strcmp(argv[1], "--trust") == 0) {
    inputs.fetching.certificate_authority_file = std::filesystem::path(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--trust certificate-authority.pem]\n", argv[0]);
    return 2;
  }
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  std::unique_ptr<QWidget> window =
      kalvora::create_window(
          {inputs, kalvora::platform::print_console_line, std::chrono::steady_clock::now});
  window->show();
  // The window is painted once before the button is pressed, as on a desk.
  QCoreApplication::processEvents(QEventLoop::AllEvents);

  const auto start = std::chrono::steady_clock::now();
  kalvora::download_files();
  const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  if (std::fprintf(stderr, "run_seconds %.6f\npeak_kib %ld\n", taken.count(),
                   peak_resident_kib()) < 0)
    return 1;
  return 0;
}
