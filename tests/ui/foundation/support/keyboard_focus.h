#pragma once

// Keyboard walks and focus checks on a real window: key presses go through
// the window system's path (shortcuts included), the focus is read back from
// the window, and the focus ring is checked in grabbed pixels.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHash>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "accessibility_tree.h"
#include "gui_application.h"
#include "ui/foundation/tabrel_palette.h"

namespace pellary::ui::qml_test {

// Presses `key` in `window` and lets what it does happen.
inline void press(QQuickWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(window, key, modifiers);
  QCoreApplication::processEvents();
}

// Presses Tab until the focus lands on an item for which `wanted` holds, at
// most `limit` times; returns that item or nullptr.
template <class Wanted>
QQuickItem* tabTo(QQuickWindow* window, Wanted wanted, int limit = 80) {
  for (int i = 0; i < limit; ++i) {
    press(window, Qt::Key_Tab);
    if (QQuickItem* focus = window->activeFocusItem(); focus && wanted(focus)) return focus;
  }
  return nullptr;
}

// The item's own name or that of the nearest named item around it.
inline QString nameOf(QQuickItem* item) {
  for (QQuickItem* at = item; at; at = at->parentItem()) {
    if (!at->objectName().isEmpty()) return at->objectName();
  }
  return QStringLiteral("(unnamed)");
}

// Grabs the window as the screen shows it.
inline QImage grab(QQuickWindow* window) {
  QImage picture = window->grabWindow();
  return picture.convertToFormat(QImage::Format_RGB32);
}

// Whether the focus ring is drawn round `item`: on each of the four sides,
// two pixels outside the item, the ring's colour shows.
inline ::testing::AssertionResult ringDrawnAround(const QImage& picture, QQuickItem* item) {
  const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  const qreal ratio = picture.devicePixelRatio();
  const QColor ring = TabrelPalette::accentForeground();
  const auto isRing = [&](QPointF at) {
    const QPoint p((at * ratio).toPoint());
    if (!picture.rect().contains(p)) return false;
    const QColor c = picture.pixelColor(p);
    return std::abs(c.red() - ring.red()) <= 24 && std::abs(c.green() - ring.green()) <= 24 &&
           std::abs(c.blue() - ring.blue()) <= 24;
  };
  // The 2-pixel line is drawn three pixels out; items sit at fractional
  // places, so each side is searched from one to four pixels out, at its
  // middle, away from the rounded corners.
  const QPointF centre = box.center();
  const auto sideShows = [&](QPointF edge, QPointF outwards) {
    for (int step = 1; step <= 4; ++step) {
      if (isRing(edge + outwards * step)) return true;
    }
    return false;
  };
  int found = 0;
  found += sideShows({box.left(), centre.y()}, {-1, 0}) ? 1 : 0;
  found += sideShows({box.right(), centre.y()}, {1, 0}) ? 1 : 0;
  found += sideShows({centre.x(), box.top()}, {0, -1}) ? 1 : 0;
  found += sideShows({centre.x(), box.bottom()}, {0, 1}) ? 1 : 0;
  if (found == 4) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "focus ring on " << found << " of 4 sides of " << nameOf(item).toStdString();
}

// Whether the item lies wholly inside the window's visible area.
inline bool wholeInWindow(QQuickWindow* window, QQuickItem* item) {
  const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  return QRectF(0, 0, window->width(), window->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box);
}

// Brings the window to the front and waits until it has the keyboard.
inline bool activate(QQuickWindow* window) {
  window->requestActivate();
  return waitUntil([&] { return window->isActive(); });
}

}  // namespace pellary::ui::qml_test

namespace pellary::ui::qml_test {

// Lets `count` new frames reach the screen, so that what follows the focus
// (the ring, a scrolled page) has been drawn.
inline bool drawn(QQuickWindow* window, int count = 2) {
  // Shared, not on this stack: the render thread's signal arrives queued and
  // may still be on its way when this returns.
  const auto frames = std::make_shared<std::atomic<int>>(0);
  const QMetaObject::Connection counting =
      QObject::connect(window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; });
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    const int before = *frames;
    window->update();
    ok = waitUntil([&] { return *frames > before; }, std::chrono::milliseconds(5000));
  }
  QObject::disconnect(counting);
  return ok;
}

}  // namespace pellary::ui::qml_test
