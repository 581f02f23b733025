/*
 * Lets an engine find QML modules under the resource root /qt/qml.
 */
#include "ui/foundation/qml_import.h"

#include <QQmlEngine>

namespace pellary::ui {

void addPellaryQmlImportPath(QQmlEngine& engine) {
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

}  // namespace pellary::ui
