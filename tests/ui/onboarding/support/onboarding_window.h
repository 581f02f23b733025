#pragma once

// The onboarding view in a window of its own, as the application will host it,
// over the model harness; parts are found by objectName.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "onboarding_fixture.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/qml_import.h"

namespace pellary::ui::onboarding_test {

class OnboardingWindow {
 public:
  explicit OnboardingWindow(OnboardingViewModel& model, AppearanceEnvironment& environment) {
    addPellaryQmlImportPath(engine);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Pellary.Foundation

Window {
    id: window
    required property OnboardingViewModel model
    required property AppearanceEnvironment environment
    property int completions: 0
    width: 820
    height: 680
    OnboardingView {
        objectName: "onboardingView"
        anchors.fill: parent
        model: window.model
        environment: window.environment
        onCompleted: window.completions += 1
    }
}
)",
                      QUrl("qrc:/test/OnboardingWindow.qml"));
    window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{"model", QVariant::fromValue(&model)}, {"environment", QVariant::fromValue(&environment)}})));
    error = component.errorString();
  }

  // Every item in the window (open popups included) named `name`, in item-tree order.
  QList<QQuickItem*> all(const QString& name) const {
    return window ? all(window->contentItem(), name) : QList<QQuickItem*>{};
  }
  // The same below one item of any window.
  static QList<QQuickItem*> all(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> out;
    collect(root, name, out);
    return out;
  }
  QQuickItem* item(const QString& name) const {
    const QList<QQuickItem*> items = all(name);
    return items.size() == 1 ? items.front() : nullptr;
  }
  QObject* object(const QString& name) const {
    return window ? window->contentItem()->findChild<QObject*>(name) : nullptr;
  }
  // Shows the window and waits for its first frame.
  bool show() {
    if (!window) return false;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [this] { ++frames; });
    window->show();
    return render();
  }
  // Lets bindings, layouts and a new frame happen after a change.
  bool render() {
    settle();
    const int before = frames;
    window->update();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (frames == before) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      QEventLoop loop;
      QTimer::singleShot(2, &loop, &QEventLoop::quit);
      loop.exec();
    }
    settle();
    return true;
  }

  int completions() const { return window->property("completions").toInt(); }

  static void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& out) {
    if (root->objectName() == name) out.append(root);
    for (QQuickItem* child : root->childItems()) collect(child, name, out);
  }

  int frames = 0;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QString error;
};

}  // namespace pellary::ui::onboarding_test
