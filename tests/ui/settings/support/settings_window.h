#pragma once

// The whole settings window over a test's model, shown on the test desktop.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVariant>
#include <memory>

#include "tests/ui/foundation/support/gui_application.h"
#include "tests/ui/foundation/support/keyboard_focus.h"
#include "ui/settings-model/settings_view_model.h"
#include "ui/settings/snippet_library_handle.h"

namespace pellary::ui::settings_test {

// Makes the settings window over `model` and `snippets` into `holder` and
// shows it; nullptr, with the component's error as the failure, when it
// cannot be made.
inline QQuickWindow* showSettingsWindow(QQmlEngine& engine, SettingsViewModel& model, SnippetLibraryHandle& snippets,
                                        std::unique_ptr<QObject>& holder) {
  QQmlComponent component(&engine);
  component.setData("import Pellary.Foundation\nSettingsWindow {}", QUrl("qrc:/test/Window.qml"));
  holder.reset(component.createWithInitialProperties(
      {{"model", QVariant::fromValue(&model)}, {"snippetLibrary", QVariant::fromValue(&snippets)}}));
  auto* window = qobject_cast<QQuickWindow*>(holder.get());
  if (!window) {
    ADD_FAILURE() << component.errorString().toStdString();
    return nullptr;
  }
  window->show();
  EXPECT_TRUE(qml_test::waitUntil([&] { return window->isExposed(); }));
  return window;
}

// The same, then made the active window, as the keyboard tests need it.
inline QQuickWindow* showActiveSettingsWindow(QQmlEngine& engine, SettingsViewModel& model,
                                              SnippetLibraryHandle& snippets, std::unique_ptr<QObject>& holder) {
  QQuickWindow* window = showSettingsWindow(engine, model, snippets, holder);
  if (window) {
    EXPECT_TRUE(qml_test::activate(window));
  }
  return window;
}

// The page the window shows; nullptr before it shows one.
inline QQuickItem* shownPage(QObject* settingsWindow) {
  auto* root = settingsWindow->property("root").value<QQuickItem*>();
  return root ? root->property("page").value<QQuickItem*>() : nullptr;
}

}  // namespace pellary::ui::settings_test
