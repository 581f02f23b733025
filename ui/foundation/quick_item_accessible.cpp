#include "ui/foundation/quick_item_accessible.h"

#include <QAccessible>
#include <QQuickWindow>

namespace pellary::ui {

QWindow* QuickItemAccessible::window() const {
  return item_ ? item_->window() : nullptr;
}

QAccessibleInterface* QuickItemAccessible::parent() const {
  if (!item_) return nullptr;
  // Most containers have no interface of their own: the element belongs to
  // the first item up that has one.
  for (QQuickItem* ancestor = item_->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
    if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(ancestor)) return found;
  }
  return item_->window() ? QAccessible::queryAccessibleInterface(item_->window()) : nullptr;
}

QRect QuickItemAccessible::rect() const {
  if (!item_ || !item_->window()) return {};
  const QRectF scene = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
  return QRect(item_->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

}  // namespace pellary::ui
