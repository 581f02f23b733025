#pragma once

// The desktop's accessibility bus, on for a test as a screen reader turns it
// on: the program then builds the tree the bus is served from.
#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <chrono>

#include "gui_application.h"

namespace pellary::ui::qml_test {

// Starts the desktop's accessibility bus and has this program serve it, as
// it does when a screen reader runs: controls only name themselves and take
// their roles once it is on. Call before the first window is made.
inline bool accessibilityBusOn() {
  qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  application();
  if (QAccessible::isActive()) return true;
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  if (!bus) return false;
  bus->startService(QStringLiteral("org.a11y.Bus"));
  return waitUntil([] { return QAccessible::isActive(); }, std::chrono::milliseconds(10000));
}

}  // namespace pellary::ui::qml_test
