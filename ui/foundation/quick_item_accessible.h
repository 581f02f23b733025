#pragma once

#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>

namespace pellary::ui {

// A Qt Quick item served to screen readers as one element without children,
// for the items whose interface we make ourselves: it sits under its nearest
// accessible ancestor (else its window) and covers the item on screen. A
// subclass says its role, state and texts.
class QuickItemAccessible : public QAccessibleObject {
 public:
  explicit QuickItemAccessible(QQuickItem* item) : QAccessibleObject(item), item_(item) {}

  bool isValid() const override { return !item_.isNull(); }
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QRect rect() const override;

 protected:
  // Null once the item is gone.
  QQuickItem* item() const { return item_.data(); }

 private:
  QPointer<QQuickItem> item_;
};

}  // namespace pellary::ui
