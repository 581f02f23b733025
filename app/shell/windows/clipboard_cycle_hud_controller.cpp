/*
 * Puts a short text in a small window and takes it away again on a timer. Both show calls build
 * their text and meet in present(), which stores it, makes the window if needed, sizes and places
 * it for the screens as they are at that moment, and starts the single-shot countdown. When that
 * runs out, hide() hides the window but keeps it for the next show. The show calls take the second
 * line ready-made; the static contentText() cuts such a line from an entry.
 */
#include "app/shell/windows/clipboard_cycle_hud_controller.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

namespace pellary::app {

std::optional<QPoint> placeClipboardCycleHUD(const std::vector<SearchPanelScreen>& screens, QPoint pointer,
                                             std::optional<std::size_t> fallback, QSize size) {
  const SearchPanelScreen* chosen = screenUnderPointer(screens, pointer, fallback);
  if (!chosen) return std::nullopt;
  // In edges: QRect's bottom() is one short of the bottom edge.
  const QRect& v = chosen->availableGeometry;
  // Halves are kept until the final rounding. On a usable area of 1920 x 1040 at 0,0, a 132 x 54
  // window gets x = 960 - 66 = 894; its bottom lies at 1040 - 187.2 = 852.8, so y = 798.8 rounds
  // to 799.
  const double x = v.x() + v.width() / 2.0 - size.width() / 2.0;
  const double bottom = v.y() + v.height() - ClipboardCycleHUDController::bottomInset * v.height();
  return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(bottom - size.height())));
}

ClipboardCycleHUDController::ClipboardCycleHUDController(std::function<QQmlEngine*()> engine, QObject* parent)
    : QObject(parent), engine_(std::move(engine)) {
  dismissal_.setSingleShot(true);
  // Qt's default coarse timer may be off by 5 %, which would be 40 ms here.
  dismissal_.setTimerType(Qt::PreciseTimer);
  dismissal_.setInterval(displayTime);
  connect(&dismissal_, &QTimer::timeout, this, &ClipboardCycleHUDController::hide);
}

QQuickWindow* ClipboardCycleHUDController::prepareWindow() {
  if (window_ || !engine_ || windowFailed_) return window_;
  QQmlEngine* engine = engine_();
  // Unlike a failed load, a missing engine is not remembered, so the next call asks for it again.
  if (!engine) return nullptr;
  QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Pellary/Foundation/ClipboardCycleHUD.qml")));
  QObject* object = component.create();
  window_ = qobject_cast<QQuickWindow*>(object);
  // Null both when the QML did not load and when its root is not a window; in the second case the
  // object exists and has to be deleted.
  if (!window_) {
    delete object;
    windowFailed_ = true;
    std::cerr << "Pellary: the clipboard position display could not be made: " << component.errorString().toStdString()
              << "\n";
    return nullptr;
  }
  // Set here as well as in the view: these are what keep it out of the focus.
  window_->setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                    Qt::WindowTransparentForInput);
  window_->resize(size);
  return window_;
}

ClipboardCycleHUDController::~ClipboardCycleHUDController() {
  // The QPointer is null if the window was destroyed elsewhere, so it is not deleted twice.
  delete window_.data();
}

QString ClipboardCycleHUDController::text(std::int64_t position, std::int64_t count) {
  const QLocale locale;
  return tr("%1 of %2")
      .arg(locale.toString(static_cast<qlonglong>(position)), locale.toString(static_cast<qlonglong>(count)));
}

QString ClipboardCycleHUDController::confirmationText() {
  return tr("Copied");
}

QString ClipboardCycleHUDController::contentText(const Clip& clip) {
  // A fixed run of bullets: not even the length of a secret shows.
  if (clip.isMasked) return QString(8, QChar(0x2022));
  // The full text stands in only for an absent preview; a preview that is present but empty gives
  // an empty line.
  const std::optional<std::string>& source = clip.previewText ? clip.previewText : clip.fullText;
  if (!source || source->empty()) return {};
  // Forty characters never need more than this many bytes, however they are
  // composed; a huge entry is not converted whole.
  constexpr std::size_t headBytes = 4096;
  const std::size_t length = std::min(source->size(), headBytes);
  QString head = QString::fromUtf8(source->data(), static_cast<qsizetype>(length)).simplified();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
  qsizetype cut = 0;
  // Counts graphemes, not UTF-16 units, so a letter with combining marks or a joined emoji is kept
  // or dropped whole.
  for (int characters = 0; characters < contentLength; ++characters) {
    const qsizetype next = finder.toNextBoundary();
    if (next == -1) break;
    cut = next;
  }
  // The text is complete only if the walk reached the end of the head and no bytes were left out.
  // Forty letters come back unchanged and forty-one become forty plus the ellipsis; a long entry
  // whose head collapses to a few words also gets the ellipsis.
  if (cut >= head.size() && length == source->size()) return head;
  return head.left(cut).trimmed() + QChar(0x2026);
}

void ClipboardCycleHUDController::show(std::int64_t position, std::int64_t count, const QString& content) {
  present(text(position, count), content);
}

void ClipboardCycleHUDController::showConfirmation(const QString& content) {
  present(confirmationText(), content);
}

void ClipboardCycleHUDController::present(QString text, QString content) {
  text_ = std::move(text);
  content_ = std::move(content);
  if (prepareWindow()) {
    // Chosen anew on each call, since the reused window still has the size of the previous show.
    const QSize shown = content_.isEmpty() ? size : sizeWithContent;
    window_->setProperty("text", text_);
    window_->setProperty("content", content_);
    window_->resize(shown);
    std::vector<SearchPanelScreen> screens;
    std::optional<std::size_t> primary;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (QScreen* screen : all) {
      // Taken before the push, the vector's size is the index this screen is about to get.
      if (screen == QGuiApplication::primaryScreen()) primary = screens.size();
      screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    if (const std::optional<QPoint> origin = placeClipboardCycleHUD(screens, QCursor::pos(), primary, shown)) {
      window_->setPosition(*origin);
    }
    window_->show();
    window_->raise();
  }
  showing_ = true;
  dismissal_.start();  // restarts a running countdown
  Q_EMIT shown();
}

void ClipboardCycleHUDController::hide() {
  if (window_) window_->hide();
  showing_ = false;
  Q_EMIT hidden();
}

}  // namespace pellary::app
