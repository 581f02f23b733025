/*
 * Selects Qt's software graphics API when both backend variables are unset or empty; a value in
 * either prevents that.
 */
#include "app/shell/windows/quick_renderer.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace pellary::app {

void chooseQuickRenderer() {
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
}

}  // namespace pellary::app
