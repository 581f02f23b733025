#pragma once

#include "ui/foundation/export.h"

class QQmlEngine;

namespace pellary::ui {

// PellaryUI's QML modules (import Pellary.Foundation) live in the library's
// resources under qrc:/qt/qml, which Qt 6.4 does not search by itself: call
// this on every engine before loading QML.
PELLARY_UI_EXPORT void addPellaryQmlImportPath(QQmlEngine& engine);

}  // namespace pellary::ui
