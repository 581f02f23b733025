#pragma once

// Loads QML snippets that import Pellary.Foundation, without a window (the
// offscreen platform), and finds the parts of what they built by objectName.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <memory>
#include <ostream>

#include "gui_application.h"
#include "ui/foundation/qml_import.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace pellary::ui::qml_test {

// A bool as QML source text.
inline QString qml(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Every item under `root` (root included) named `name`, in item-tree order.
inline QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> out;
  if (!root) return out;
  if (root->objectName() == name) out.append(root);
  for (QQuickItem* child : root->childItems()) out.append(itemsNamed(child, name));
  return out;
}

inline QQuickItem* itemNamed(QQuickItem* root, const QString& name) {
  const QList<QQuickItem*> items = itemsNamed(root, name);
  return items.size() == 1 ? items.front() : nullptr;
}

// The item's attached Accessible properties, as QML set them.
inline QString accessibleName(QQuickItem* item) {
  return QQmlProperty::read(item, "Accessible.name", qmlContext(item)).toString();
}
inline QString accessibleDescription(QQuickItem* item) {
  return QQmlProperty::read(item, "Accessible.description", qmlContext(item)).toString();
}
inline bool accessibleIgnored(QQuickItem* item) {
  return QQmlProperty::read(item, "Accessible.ignored", qmlContext(item)).toBool();
}

class QmlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    engine_ = std::make_unique<QQmlEngine>();
    addPellaryQmlImportPath(*engine_);
  }

  void TearDown() override {
    objects_.clear();
    engine_.reset();
  }

  // Builds `body` (one QML object) with QtQuick and Pellary.Foundation
  // imported; fails the test on any QML error.
  QQuickItem* create(const QString& body, const QVariantMap& initialProperties = {}) {
    QQmlComponent component(engine_.get());
    component.setData(("import QtQuick\nimport Pellary.Foundation\n" + body).toUtf8(), QUrl("qrc:/test/Snippet.qml"));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    std::unique_ptr<QObject> object(component.createWithInitialProperties(initialProperties));
    EXPECT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (object) objects_.push_back(std::move(object));
    return item;
  }

  QQmlEngine& engine() { return *engine_; }

 private:
  std::unique_ptr<QQmlEngine> engine_;
  std::vector<std::unique_ptr<QObject>> objects_;
};

}  // namespace pellary::ui::qml_test
