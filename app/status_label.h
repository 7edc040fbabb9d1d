// The line under the title that says what a run is doing, its file's name
// shortened to fit the window.
#pragma once

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QString>
#include <QWidget>

namespace kalvora {

// Shows a prefix ("Downloading 2 of 5: ", "Opening ") and a file's name on
// one line that stays inside the window, at least `margin` pixels from
// either edge: a name that doesn't fit is shortened in its middle with "…",
// so that its start and its end, the extension, stay in sight. Fitted anew
// whenever the window's width changes. A screen reader hears the whole text
// elsewhere (run_announcer), so nothing is lost by the shortening.
class status_label : public QLabel {
 public:
  static constexpr int margin = 20;

  // A label on `window`, which watches its width.
  explicit status_label(QWidget* window);
  ~status_label() override;
  status_label(const status_label&) = delete;
  status_label& operator=(const status_label&) = delete;

  // Shows `prefix` whole, then as much of `name` as fits.
  void show_name(const QString& prefix, const QString& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fit();

  QWidget* window_;
  QString prefix_;
  QString name_;
};

// Returns `name` shortened in its middle with "…" so that it fits `width`
// pixels in the font of `metrics`, or whole where it fits. A name of any
// length is first cut to as many characters at each end as `width` has
// pixels, so that a name many megabytes long is laid out no slower than a
// short one.
QString fitted_name(const QString& name, const QFontMetrics& metrics, int width);

}  // namespace kalvora
