#pragma once

#include <QLatin1String>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>

namespace pellary::app::testing {

// The cycle display's text, found by objectName among the window's items.
inline QQuickItem* clipboardCycleHUDLabelOf(QQuickWindow* window) {
  const QList<QQuickItem*> items = window->contentItem()->childItems();
  for (QQuickItem* item : items) {
    if (item->objectName() == QLatin1String("clipboardCycleHUDLabel")) return item;
  }
  return nullptr;
}

}  // namespace pellary::app::testing
