#pragma once

// Where a dialog's buttons stand: every dialog of ours puts the safe button
// on the left and the one that acts on the right.
#include <QQuickItem>

namespace pellary::ui::qml_test {

// Whether `first` sits before (left of) `second` on screen.
inline bool comesFirst(QQuickItem* first, QQuickItem* second) {
  return first->mapToScene({0, 0}).x() < second->mapToScene({0, 0}).x();
}

}  // namespace pellary::ui::qml_test
