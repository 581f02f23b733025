#pragma once

// The desktop's order of dialog buttons, as a plain button box lays them out
// under the platform theme of the test: whether the accepting button comes
// before (left of) the rejecting one. Dialogs of ours must agree with it.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <optional>

#include "tests/ui/foundation/support/gui_application.h"
#include "tests/ui/foundation/support/qml_fixture.h"

namespace pellary::ui::qml_test {

// Whether `accept` sits before `reject` on screen.
inline bool comesFirst(QQuickItem* accept, QQuickItem* reject) {
  return accept->mapToScene({0, 0}).x() < reject->mapToScene({0, 0}).x();
}

// `role` is the accepting button's role: "AcceptRole", or "DestructiveRole"
// for a question whose answer is to delete.
inline std::optional<bool> desktopPutsAcceptFirst(QQmlEngine& engine, const QString& role = "AcceptRole") {
  QQmlComponent component(&engine);
  component.setData(QStringLiteral(R"(
import QtQuick
import QtQuick.Controls.Basic
Window {
    width: 400; height: 80
    DialogButtonBox {
        objectName: "box"
        width: 400
        Button { objectName: "reject"; text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        Button { objectName: "accept"; text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.%1 }
    }
}
)")
                        .arg(role)
                        .toUtf8(),
                    QUrl("qrc:/test/DesktopOrder.qml"));
  std::unique_ptr<QObject> object(component.create());
  auto* window = qobject_cast<QQuickWindow*>(object.get());
  if (!window) return std::nullopt;
  int frames = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
  window->show();
  QQuickItem* accept = itemNamed(window->contentItem(), "accept");
  QQuickItem* reject = itemNamed(window->contentItem(), "reject");
  if (!accept || !reject) return std::nullopt;
  // Laid out once drawn: the box sorts its buttons when it is polished.
  if (!waitUntil([&] { return frames > 0 && accept->x() != reject->x(); })) return std::nullopt;
  return comesFirst(accept, reject);
}

}  // namespace pellary::ui::qml_test
