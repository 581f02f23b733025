#pragma once

// What the settings tests share: a settings model over a store in memory, and
// the settings views built inside a window of their own (the offscreen
// platform, or Xvfb for screenshots) so that alerts have an overlay to open on.
#include <gtest/gtest.h>

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/ui/foundation/support/gui_application.h"
#include "tests/ui/foundation/support/qml_fixture.h"
#include "ui/foundation/qml_import.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::ui::settings_test {

// A store that keeps the bytes in memory, counts the saves and fails on request.
class MemoryStore : public SettingsPersisting {
 public:
  std::optional<Bytes> load() override { return stored; }
  void save(const Bytes& bytes) override {
    if (failSave) throw std::runtime_error("The disk is full.");
    stored = bytes;
    ++saves;
  }

  SettingsSnapshot document() const { return decodeSettingsDocument(*stored); }

  std::optional<Bytes> stored;
  int saves = 0;
  bool failSave = false;
};

class SettingsViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qml_test::application();
    engine_ = std::make_unique<QQmlEngine>();
    addPellaryQmlImportPath(*engine_);
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(720, 900);
  }

  void TearDown() override {
    view_.reset();
    window_.reset();
    engine_.reset();
  }

  // A model over `store`, with whatever capabilities the test installs.
  SettingsViewModel& makeModel(SettingsCapabilities capabilities = {}) {
    model_ = std::make_unique<SettingsViewModel>(store, std::move(capabilities), std::nullopt);
    return *model_;
  }
  SettingsViewModel& model() {
    if (!model_) makeModel();
    return *model_;
  }

  // Builds `type` (a view of the module, or an object written out) filling the window, with the model
  // and any further properties; fails the test on any QML error.
  QQuickItem* createView(const QString& type, QVariantMap properties = {}) {
    QQmlComponent component(engine_.get());
    // A bare type name, or a whole object.
    const QString body = type.contains('{') ? type : type + " {}";
    component.setData(("import QtQuick\nimport Pellary.Foundation\n" + body).toUtf8(), QUrl("qrc:/test/View.qml"));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    properties.insert("parent", QVariant::fromValue(window_->contentItem()));
    if (!properties.contains("model")) properties.insert("model", QVariant::fromValue(&model()));
    view_.reset(component.createWithInitialProperties(properties));
    auto* item = qobject_cast<QQuickItem*>(view_.get());
    if (!item) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    item->setSize(window_->size());
    return item;
  }

  // The one item named `name` under the view, or null.
  QQuickItem* named(const QString& name) { return qml_test::itemNamed(qobject_cast<QQuickItem*>(view_.get()), name); }
  QList<QQuickItem*> allNamed(const QString& name) {
    return qml_test::itemsNamed(qobject_cast<QQuickItem*>(view_.get()), name);
  }
  // The QObject (not only items: popups too) named `name` under the view.
  QObject* object(const QString& name) { return view_ ? view_->findChild<QObject*>(name) : nullptr; }

  // The row (SettingsRow) whose title is `title`.
  QQuickItem* rowTitled(const QString& title) {
    for (QQuickItem* label : allNamed("rowTitle")) {
      if (label->property("text").toString() == title) return label->parentItem()->parentItem();
    }
    return nullptr;
  }
  // The control item placed in the row titled `title`.
  QQuickItem* controlOf(const QString& title) {
    QQuickItem* row = rowTitled(title);
    QQuickItem* control = row ? qml_test::itemNamed(row, "rowControl") : nullptr;
    return control && !control->childItems().isEmpty() ? control->childItems().front() : nullptr;
  }

  static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString("<none>"); }

  QImage grab() {
    window_->show();
    qml_test::waitUntil([this] { return window_->isExposed(); });
    qml_test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    return window_->grabWindow();
  }

  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<SettingsViewModel> model_;
  std::unique_ptr<QObject> view_;
};

}  // namespace pellary::ui::settings_test
