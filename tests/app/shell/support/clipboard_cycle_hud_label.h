#pragma once

#include <QLatin1String>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace pellary::app::testing {

// The item named `name` among the cycle display's items, at any depth.
inline QQuickItem* clipboardCycleHUDItemOf(QQuickWindow* window, const QString& name) {
  QList<QQuickItem*> pending = window->contentItem()->childItems();
  while (!pending.isEmpty()) {
    QQuickItem* item = pending.takeFirst();
    if (item->objectName() == name) return item;
    pending.append(item->childItems());
  }
  return nullptr;
}

// The cycle display's text, found by objectName among the window's items.
inline QQuickItem* clipboardCycleHUDLabelOf(QQuickWindow* window) {
  return clipboardCycleHUDItemOf(window, QStringLiteral("clipboardCycleHUDLabel"));
}

}  // namespace pellary::app::testing
