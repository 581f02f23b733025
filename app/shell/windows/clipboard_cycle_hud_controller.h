#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/shell/windows/search_panel_placement.h"
#include "core/clip/clip.h"

class QQmlEngine;
class QQuickWindow;

namespace pellary::app {

// Where the cycle display goes: centred on the usable area V of the screen
// under the pointer (else the `fallback` screen, else the first), its bottom
// edge 18 % of V's height above V's bottom. With no screen, nothing: it keeps
// its place.
std::optional<QPoint> placeClipboardCycleHUD(const std::vector<SearchPanelScreen>& screens, QPoint pointer,
                                             std::optional<std::size_t> fallback, QSize size);

// The small cycle display: "2 of 3" after each step of the cycle hotkeys,
// "Copied" after an entry was chosen, with a line of the entry's content
// below when the user asked for it. A tooltip window that never takes the
// focus or the pointer, shown for 0.8 s (a new show restarts the countdown).
// Made on the first show (a Qt Quick window starts the graphics stack),
// hidden between shows. GUI thread only. Without an engine there is no
// window, but the texts and whether it would show are kept (tests).
class ClipboardCycleHUDController : public QObject {
  Q_OBJECT

 public:
  static constexpr QSize size{132, 54};
  // With a content line.
  static constexpr QSize sizeWithContent{360, 74};
  static constexpr int contentLength = 40;
  static constexpr double bottomInset = 0.18;
  static constexpr std::chrono::milliseconds displayTime{800};

  // `engine` gives the engine the window is made in, asked on the first
  // show; none makes no window.
  explicit ClipboardCycleHUDController(std::function<QQmlEngine*()> engine, QObject* parent = nullptr);
  ~ClipboardCycleHUDController() override;

  // Shows "position of count" near the bottom of the pointer's screen, with
  // `content` as a second line when it is not empty.
  void show(std::int64_t position, std::int64_t count, const QString& content = {});
  // Confirms that an entry went to the clipboard.
  void showConfirmation(const QString& content = {});

  // "2 of 3", the numbers in the user's locale.
  static QString text(std::int64_t position, std::int64_t count);
  static QString confirmationText();
  // What the content line shows of an entry: its first contentLength
  // characters on one line ("…" when cut), bullets for a masked entry,
  // nothing for an entry without text. Reads a bounded head of the text only.
  static QString contentText(const Clip& clip);

  // The window; null before the first show and without an engine.
  QQuickWindow* window() const { return window_; }
  // Makes the window now if it is not made yet; returns window().
  QQuickWindow* prepareWindow();
  bool isShowing() const { return showing_; }
  const QString& currentText() const { return text_; }
  const QString& currentContent() const { return content_; }

 Q_SIGNALS:
  void shown();
  void hidden();

 private:
  void present(QString text, QString content);
  void hide();

  std::function<QQmlEngine*()> engine_;
  QPointer<QQuickWindow> window_;
  bool windowFailed_ = false;  // reported once, not retried on every step
  QTimer dismissal_;
  QString text_;
  QString content_;
  bool showing_ = false;
};

}  // namespace pellary::app
