// A run in the window as Windows runs it: the window menu can't stop it, and
// the end of the session ends it with the earlier files intact and the
// files it was writing gone before Windows may end the program.
#include <QProgressBar>
#include <QWindow>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/support/loopback_server.h"
#include "tests/support/window_fixture.h"
#include "tests/support/wine.h"

namespace kalvora {
namespace {

using testing::joined;

HWND window_handle() { return reinterpret_cast<HWND>(root->winId()); }

// Calls `on_progress` with the bar's value whenever the progress bar is
// painted with some of the body come.
struct progress_watch : QObject {
  explicit progress_watch(std::function<void(int)> on_progress)
      : on_progress_(std::move(on_progress)) {
    qApp->installEventFilter(this);
  }
  ~progress_watch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* bar = qobject_cast<QProgressBar*>(object);
    if (event->type() == QEvent::Paint && bar && bar->value() > bar->minimum())
      on_progress_(bar->value());
    return false;
  }
  std::function<void(int)> on_progress_;
};

// Closes whatever menu Windows' modal loop shows, once `seconds` have passed
// without being told that the test is over: a run that a menu stopped then
// ends late instead of never.
class menu_watchdog {
 public:
  explicit menu_watchdog(int seconds)
      : thread_([this, seconds] {
          std::unique_lock lock(mutex_);
          if (over_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) return;
          fired_ = true;
          EndMenu();
          ReleaseCapture();
        }) {}
  ~menu_watchdog() { stop(); }
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    over_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  std::mutex mutex_;
  std::condition_variable over_;
  bool done_ = false;
  std::atomic<bool> fired_ = false;
  std::thread thread_;
};

void press_alt_space() {
  INPUT keys[4] = {};
  const WORD codes[4] = {VK_MENU, VK_SPACE, VK_SPACE, VK_MENU};
  for (int index = 0; index < 4; ++index) {
    keys[index].type = INPUT_KEYBOARD;
    keys[index].ki.wVk = codes[index];
    keys[index].ki.dwFlags = index < 2 ? 0 : KEYEVENTF_KEYUP;
  }
  ASSERT_EQ(SendInput(4, keys, sizeof(INPUT)), 4u) << "SendInput: " << GetLastError();
}

bool any_temporary_file(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".part") return true;
  return false;
}

class native_window_test : public testing::window_fixture {
 protected:
  void SetUp() override {
    // Programs that a run would open are recorded, never started.
    system_.open_file = [](const std::filesystem::path&) -> std::optional<std::string> {
      return std::nullopt;
    };
    window_fixture::SetUp();
  }
};

// Alt+Space, pressed as keys while the body arrives slowly: the window menu
// would hold the window's thread in Windows' modal loop, and the transfer
// with it, until the watchdog closed the menu.
TEST_F(native_window_test, AltSpaceDuringATransferLeavesTheBytesArriving) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("windows"));
  testing::loopback_server server;
  server.serve("slow.exe", "MZ" + std::string(4 << 20, 'x'));
  write_links({server.http_url("slow/slow.exe")});
  bool pressed = false;
  int value_at_press = 0;
  int latest = 0;
  menu_watchdog watchdog(6);
  {
    progress_watch watch([&](int value) {
      latest = value;
      if (pressed) return;
      pressed = true;
      value_at_press = value;
      press_alt_space();
    });
    click(button2.get());
  }
  watchdog.stop();
  EXPECT_TRUE(pressed);
  EXPECT_GT(latest, value_at_press) << "no bytes were shown arriving after the keys";
  EXPECT_FALSE(watchdog.fired()) << "the run waited for a menu to close";
  EXPECT_NE(joined(lines_).find("downloaded successfully"), std::string::npos) << joined(lines_);
  EXPECT_TRUE(std::filesystem::exists(downloads_folder() / "slow.exe"));
}

// Windows tells the window that the session ends while the body is half
// there, from inside the run as it would: before the message is answered the
// file being written is gone (it can't be opened again), and the run then
// ends as a closed window ends it, the earlier copy intact.
TEST_F(native_window_test, EndOfTheSessionKeepsTheEarlierFileAndRemovesTheUnfinishedOne) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("windows"));
  testing::loopback_server server;
  server.serve("large.exe", "MZ" + std::string(8 << 20, 'x'));
  write_links({server.http_url("held/large.exe")});
  std::filesystem::create_directories(downloads_folder());
  std::ofstream(downloads_folder() / "large.exe", std::ios::binary) << "MZ earlier";
  bool told = false;
  bool unfinished_openable = true;
  // What is removed while the message is handled, before Windows could end
  // the program, as against what the run's unwinding removes afterwards.
  bool in_message = false;
  std::vector<std::wstring> removed_in_message;
  system_.files.remove = [&, remove = system_.files.remove](const std::wstring& path) {
    if (in_message) removed_in_message.push_back(path);
    return remove(path);
  };
  std::wstring reason(MAX_STR_BLOCKREASON + 1, L'\0');
  DWORD reason_length = 0;
  {
    progress_watch watch([&](int) {
      if (told) return;
      told = true;
      // Wine has no ShutdownBlockReasonQuery: calling it ends the process.
      reason_length = static_cast<DWORD>(reason.size());
      if (testing::running_under_wine() ||
          !ShutdownBlockReasonQuery(window_handle(), reason.data(), &reason_length))
        reason_length = 0;
      in_message = true;
      SendMessageW(window_handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
      in_message = false;
      unfinished_openable = false;
      for (const auto& entry : std::filesystem::directory_iterator(downloads_folder())) {
        if (entry.path().extension() != ".part") continue;
        const HANDLE handle = CreateFileW(entry.path().c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        // Wine opens a file whose removal is pending, where Windows refuses;
        // there the file's end shows in the folder once the run let go.
        if (handle != INVALID_HANDLE_VALUE && !testing::running_under_wine())
          unfinished_openable = true;
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
      }
    });
    click(button2.get());
  }
  server.release("large.exe");
  ASSERT_TRUE(told);
  ASSERT_EQ(removed_in_message.size(), 1u);
  EXPECT_EQ(std::filesystem::path(removed_in_message[0]).extension(), ".part");
  EXPECT_FALSE(unfinished_openable) << "the file being written outlived the end of the session";
  EXPECT_FALSE(root->isVisible());
  EXPECT_FALSE(any_temporary_file(downloads_folder()));
  std::ifstream earlier(downloads_folder() / "large.exe", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "MZ earlier");
  ASSERT_GE(lines_.size(), 2u);
  EXPECT_NE(lines_[lines_.size() - 2].find("was abandoned"), std::string::npos) << joined(lines_);
  EXPECT_EQ(lines_.back().rfind("Download stopped: ", 0), 0u) << joined(lines_);
  if (testing::running_under_wine()) {
    GTEST_SKIP() << "Wine: no ShutdownBlockReasonQuery to read the reason back with";
  }
  EXPECT_EQ(reason.substr(0, reason_length), L"Kalvora is downloading files");
}

}  // namespace
}  // namespace kalvora
