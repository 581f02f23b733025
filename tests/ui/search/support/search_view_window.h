/*
 * Loads a small QML window from an inline string and hands it the adapter and the appearance
 * environment as required properties. A test builds the object, checks show(), then sends keys,
 * finds items by object name and reads chosen and closes. A failed load is reported as a test
 * failure in the constructor and leaves window null: show() then returns false and the finders
 * return nothing, while grab() and key() need a window that loaded.
 */
#pragma once

// TabrelSearchView in a window of its own, over a search view model, with
// what the view asks of its owner recorded.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <vector>

#include "tests/ui/foundation/support/gui_application.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/qml_import.h"
#include "ui/search/tabrel_search_view_adapter.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::ui::search_test {

// Walks the visual tree depth first, a parent before its children and the root included. A null
// root gives an empty list, so the finders work without a window.
inline QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> out;
  if (!root) return out;
  if (root->objectName() == name) out.append(root);
  for (QQuickItem* child : root->childItems()) out.append(itemsNamed(child, name));
  return out;
}

// The one visible item of that name, or nothing.
inline QQuickItem* itemNamed(QQuickItem* root, const QString& name) {
  QQuickItem* found = nullptr;
  for (QQuickItem* item : itemsNamed(root, name)) {
    if (!item->isVisible()) continue;
    // A second visible match also gives nothing, so a test cannot go on with an item picked by
    // chance.
    if (found) return nullptr;
    found = item;
  }
  return found;
}

class SearchViewWindow {
 public:
  struct Chosen {
    Uuid uuid;
    ClipboardWriteMode mode;
    bool keepOpen;
  };

  SearchViewWindow(TabrelSearchViewModel& model, std::function<Date()> now,
                   TabrelSearchViewAdapter::ImageLoader loader = {}, QSize size = QSize(800, 480))
      : adapter(&model, std::move(now), std::move(loader)) {
    environment.setSystemPalette(QGuiApplication::palette());
    // The import path has to be known before setData() compiles the source, or "import
    // Pellary.Foundation" would not resolve.
    addPellaryQmlImportPath(engine);
    QObject::connect(&adapter, &TabrelSearchViewAdapter::choose,
                     [this](const Clip& c, ClipboardWriteMode mode, bool keepOpen) {
                       chosen.push_back({c.uuid, mode, keepOpen});
                     });
    QObject::connect(&adapter, &TabrelSearchViewAdapter::close, [this] { ++closes; });
    QQmlComponent component(&engine);
    component.setData(QStringLiteral(R"(
import QtQuick
import QtQuick.Window
import Pellary.Foundation

Window {
    id: window
    required property TabrelSearchViewAdapter adapter
    required property AppearanceEnvironment environment
    color: "white"
    TabrelSearchView {
        objectName: "searchView"
        anchors.fill: parent
        adapter: window.adapter
        environment: window.environment
    }
}
)")
                          .toUtf8(),
                      QUrl("qrc:/test/SearchViewWindow.qml"));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    // Required properties must be given at creation; set afterwards they would come too late and
    // the window would not be created.
    window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{"adapter", QVariant::fromValue(&adapter)}, {"environment", QVariant::fromValue(&environment)}})));
    if (!window) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    window->resize(size);
  }

  // Shows the window and waits for its first frame.
  bool show() {
    if (!window) return false;
    bool swapped = false;
    // Connected before show(), so the first frame cannot be missed.
    auto connection = QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    window->show();
    window->requestActivate();
    const bool shown = qml_test::waitUntil([&] { return window->isExposed() && swapped; });
    // The handler refers to a local variable, so it must be gone before this method returns.
    QObject::disconnect(connection);
    return shown;
  }

  // The window's picture once the next frame is drawn.
  QImage grab() {
    settle();
    return window->grabWindow().convertToFormat(QImage::Format_RGB32);
  }

  // Lets pending bindings, layouts and queued calls run.
  void settle(int milliseconds = 50) {
    // The condition is never true, so this lasts the full time.
    qml_test::waitUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
  }

  QQuickItem* root() const { return window ? window->contentItem() : nullptr; }
  QQuickItem* item(const QString& name) const { return itemNamed(root(), name); }
  QObject* object(const QString& name) const { return window ? window->findChild<QObject*>(name) : nullptr; }

  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    // sendEvent() delivers before it returns and does not take ownership, so both events can live
    // on the stack.
    QGuiApplication::sendEvent(window.get(), &press);
    QGuiApplication::sendEvent(window.get(), &release);
  }

  // Made before any other member: they need the application.
  QGuiApplication& application = qml_test::application();
  AppearanceEnvironment environment;
  TabrelSearchViewAdapter adapter;
  QQmlEngine engine;
  // Declared after the engine, the adapter and the environment, and so destroyed before them: the
  // QML objects inside still use all three.
  std::unique_ptr<QQuickWindow> window;
  std::vector<Chosen> chosen;
  int closes = 0;
};

}  // namespace pellary::ui::search_test
