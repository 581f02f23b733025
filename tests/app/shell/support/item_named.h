#pragma once

#include <QQuickItem>
#include <QString>

namespace pellary::app::testing {

// The first item under `root` (root included, depth first) named `name`;
// nothing when there is none or no root.
inline QQuickItem* itemNamed(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = itemNamed(child, name)) return found;
  }
  return nullptr;
}

}  // namespace pellary::app::testing
