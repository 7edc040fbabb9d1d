#include "app/download_screen.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <exception>
#include <optional>

#include "app/progress_figures.h"
#include "app/run_announcer.h"
#include "app/status_label.h"
#include "app/window.h"
#include "app/window_wait.h"
#include "download/download_run.h"
#include "download/run_messages.h"
#include "platform/desktop/session_end.h"
#include "platform/desktop/window_menu.h"
#include "platform/placing/unfinished_files.h"
#include "platform/system_calls.h"

namespace kalvora {
namespace {

// Drops the user's clicks and keys while a run works on the window's thread:
// the window keeps repainting, but nothing that the user does meanwhile acts,
// then or afterwards.
class user_input_drop : public QObject {
 public:
  user_input_drop() { qApp->installEventFilter(this); }
  ~user_input_drop() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
        return true;
      default:
        return false;
    }
  }
};

// Refuses the window menu, the title bar's move loop and the border's resize
// loop while a run works: Windows runs each in a modal loop of its own,
// before Qt makes any event of them, and the transfer, pauses and unpacking
// would stand still until the menu closed or the mouse was let go, long
// enough for a server to give the connection up. Closing the window still
// ends the run.
class window_menu_refusal : public QAbstractNativeEventFilter {
 public:
  window_menu_refusal() { qApp->installNativeEventFilter(this); }
  ~window_menu_refusal() override { qApp->removeNativeEventFilter(this); }
  window_menu_refusal(const window_menu_refusal&) = delete;
  window_menu_refusal& operator=(const window_menu_refusal&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
    if (!platform::opens_window_menu(type.constData(), message)) return false;
    // Every one of these messages is answered 0 when handled.
    if (result) *result = 0;
    return true;
  }
};

// Ends the run as closing the window does when Windows says that the session
// ends, and removes the files it was writing before the filter returns:
// Windows may end the program as soon as the message is answered, while the
// run is still lower on this thread's stack and can't unwind first. The
// earlier files stay as they were, since only finished files replace them.
class session_end_watch : public QAbstractNativeEventFilter {
 public:
  explicit session_end_watch(const platform::system_calls& system)
      : system_(system),
        reason_(QGuiApplication::platformName() == QLatin1String("windows") ? root->winId() : 0,
                "Kalvora is downloading files") {
    qApp->installNativeEventFilter(this);
  }
  ~session_end_watch() override { qApp->removeNativeEventFilter(this); }
  session_end_watch(const session_end_watch&) = delete;
  session_end_watch& operator=(const session_end_watch&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (!platform::session_ends(type.constData(), message)) return false;
    if (system_.unfinished) static_cast<void>(system_.unfinished->remove_all(system_));
    // Hidden at once, so the run ends at its next look at the window, and
    // closed only once this message is done with: Qt goes on to handle it
    // for the window's native handle, which closing would destroy under it.
    if (root->isVisible()) {
      root->hide();
      QMetaObject::invokeMethod(root, &QWidget::close, Qt::QueuedConnection);
    }
    // Qt's own handling (the application's last signal) still follows.
    return false;
  }

 private:
  const platform::system_calls& system_;
  platform::end_of_session_reason reason_;
};

// Shows under the title label what the run is doing and how far the link
// being fetched has come, and keeps the window painted meanwhile; tells
// `announcer` the same.
class progress_screen : public download_run_observer {
 public:
  progress_screen(run_announcer& announcer, const platform::system_calls& system)
      : session_end_watch_(system), announcer_(announcer) {
    status_ = new status_label(root);
    window_layout()->add_widget(status_, 0, 10);
    bar_ = new QProgressBar(root);
    bar_->setFixedWidth(400);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(QStringLiteral("Download progress"));
    window_layout()->add_widget(bar_, 0, 0);
    bar_->hide();
    figures_ = new QLabel(root);
    figures_->setTextFormat(Qt::PlainText);
    window_layout()->add_widget(figures_, 6, 0);
    figures_->hide();
    repaint_now();
  }

  ~progress_screen() override {
    // The last link is shown even when it took less than a frame. Input that
    // arrived since the last repaint is dropped here, before the main
    // screen's buttons can be under it.
    show_latest();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    destroy_widget(status_);
    destroy_widget(bar_);
    destroy_widget(figures_);
  }

  // Kept like the progress: a run of many small links shows the latest one
  // once a frame instead of painting the window for every link.
  void fetching(std::size_t number, std::size_t count, const std::string& file_name) override {
    link_status_ = {QStringLiteral("Downloading %1 of %2: ").arg(number).arg(count),
                    QString::fromStdString(file_name)};
    announcer_.show(link_status_->prefix + link_status_->name);
    progress_.reset();
    repaint_soon();
  }

  // Only kept here: the bar and the figures follow at the next repaint, so a
  // fast transfer spends its time on the bytes and not on the screen.
  void receiving(const transfer_progress& progress) override {
    progress_ = progress;
    repaint_soon();
  }

  void opening(const std::string& name) override {
    show_step({QStringLiteral("Opening "), QString::fromStdString(name)});
  }

  void unpacking(const std::string& name) override {
    show_step({QStringLiteral("Unpacking "), QString::fromStdString(name)});
  }

  // Closing the window during a run ends it: the window is gone and the
  // application quits once the run has returned to the event loop. Asked
  // often, so it also keeps the window painted through a long unpacking.
  bool keep_going() override {
    announcer_.catch_up();
    repaint_soon();
    return !window_closed();
  }

  bool window_closed() const { return !root->isVisible(); }

 private:
  // What the status line says: its words, then the file's name, which the
  // line may shorten and the reader hears whole.
  struct status {
    QString prefix;
    QString name;
  };

  void show_step(const status& step) {
    announcer_.show(step.prefix + step.name);
    status_->show_name(step.prefix, step.name);
    link_status_.reset();
    progress_.reset();
    bar_->hide();
    figures_->hide();
    repaint_now();
  }

  // Puts what the run reported since the last repaint on the widgets; their
  // setters paint at once, so they are called at most once a frame.
  void show_latest() {
    if (link_status_) {
      status_->show_name(link_status_->prefix, link_status_->name);
      link_status_.reset();
      if (!progress_) bar_->setRange(0, 0);
      bar_->show();
      figures_->clear();
      figures_->show();
    }
    if (!progress_) return;
    const transfer_progress& progress = *progress_;
    if (progress.total && *progress.total > 0) {
      bar_->setRange(0, 1000);
      bar_->setValue(static_cast<int>(std::min(progress.received, *progress.total) * 1000 /
                                      *progress.total));
    } else {
      bar_->setRange(0, 0);
    }
    figures_->setText(progress_figures(progress, figures_->locale()));
  }

  // Repaints at most once a frame. In between, the window's events are
  // served every few milliseconds, as while the run waits, so that a screen
  // reader's questions are answered at once also in fast work.
  void repaint_soon() {
    if (since_repaint_.isValid() && since_repaint_.elapsed() < frame_milliseconds) {
      if (since_served_.elapsed() >= serve_milliseconds) serve_events();
      return;
    }
    repaint_now();
  }

  void repaint_now() {
    show_latest();
    serve_events();
    since_repaint_.start();
  }

  void serve_events() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    since_served_.start();
  }

  static constexpr int frame_milliseconds = 16;
  static constexpr int serve_milliseconds = 2;

  user_input_drop input_drop_;
  window_menu_refusal window_menu_refusal_;
  session_end_watch session_end_watch_;
  run_announcer& announcer_;
  status_label* status_;
  QProgressBar* bar_;
  QLabel* figures_;
  std::optional<status> link_status_;
  std::optional<transfer_progress> progress_;
  QElapsedTimer since_repaint_;
  QElapsedTimer since_served_;
};

}  // namespace

void download_files() {
  clear_screen();
  bool window_closed = false;
  const window_inputs& inputs = current_inputs();
  run_announcer announcer(root, inputs.now);
  // Stays empty where the screen could not be built and nothing ran.
  run_tally tally;
  try {
    // Every wait of the run serves the window's events as they come.
    window_wait wait;
    download_run_inputs run = inputs.run;
    run.wait = &wait;
    progress_screen screen(announcer, inputs.run.system);
    tally = run_download(run, inputs.report, screen);
    window_closed = screen.window_closed();
  } catch (const std::exception& error) {
    inputs.report(unexpected_error_line(error.what()));
  }
  if (window_closed) return;
  main();
  announcer.finish(run_summary(tally.saved + tally.failed, tally.failed));
}

}  // namespace kalvora
