#include "ui/search/tabrel_entry_row_item.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>

namespace pellary::ui {
namespace {

QString translated(const char* text) {
  return QCoreApplication::translate("TabrelSearchView", text);
}

// A row as one element: its label, value and hint, its selected state and
// its named actions.
class EntryRowAccessible : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  explicit EntryRowAccessible(TabrelEntryRowItem* item) : QAccessibleObject(item), item_(item) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }

  bool isValid() const override { return !item_.isNull(); }
  QWindow* window() const override { return item_ ? item_->window() : nullptr; }

  QAccessibleInterface* parent() const override {
    if (!item_) return nullptr;
    for (QQuickItem* ancestor = item_->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
      if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(ancestor)) return found;
    }
    return item_->window() ? QAccessible::queryAccessibleInterface(item_->window()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!item_) {
      state.invalid = true;
      return state;
    }
    state.selectable = true;
    state.selected = item_->selected();
    state.invisible = !item_->isVisible();
    return state;
  }
  QString text(QAccessible::Text type) const override {
    if (!item_) return {};
    switch (type) {
      case QAccessible::Name:
        return item_->accessibleLabel();
      case QAccessible::Value:
        return item_->accessibleValue();
      case QAccessible::Description:
        return item_->accessibleHint();
      default:
        return {};
    }
  }
  QRect rect() const override {
    if (!item_ || !item_->window()) return {};
    const QRectF scene = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
    return QRect(item_->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }

  QStringList actionNames() const override { return item_ ? item_->actionNames() : QStringList(); }
  void doAction(const QString& actionName) override {
    if (item_) item_->triggerAccessibilityAction(actionName);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<TabrelEntryRowItem> item_;
};

QAccessibleInterface* entryRowFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(TabrelEntryRowItem::staticMetaObject.className())) return nullptr;
  auto* item = qobject_cast<TabrelEntryRowItem*>(object);
  return item ? new EntryRowAccessible(item) : nullptr;
}

}  // namespace

TabrelEntryRowItem::TabrelEntryRowItem(QQuickItem* parent) : QQuickItem(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(&entryRowFactory);
    return true;
  }();
  (void)installed;
}

QString TabrelEntryRowItem::restoreAction() {
  return translated("Restore to clipboard");
}
QString TabrelEntryRowItem::restorePlainTextAction() {
  return translated("Restore as plain text");
}
QString TabrelEntryRowItem::revealAction() {
  return translated("Reveal entry");
}
QString TabrelEntryRowItem::deleteAction() {
  return translated("Delete entry");
}

QStringList TabrelEntryRowItem::actionNames() const {
  QStringList names{restoreAction(), restorePlainTextAction()};
  if (offersReveal_) names << revealAction();
  if (offersDelete_) names << deleteAction();
  return names;
}

bool TabrelEntryRowItem::triggerAccessibilityAction(const QString& name) {
  if (!actionNames().contains(name)) return false;
  if (name == restoreAction()) {
    Q_EMIT accessibilityActionTriggered(QStringLiteral("restore"));
  } else if (name == restorePlainTextAction()) {
    Q_EMIT accessibilityActionTriggered(QStringLiteral("restorePlainText"));
  } else if (name == revealAction()) {
    Q_EMIT accessibilityActionTriggered(QStringLiteral("reveal"));
  } else {
    Q_EMIT accessibilityActionTriggered(QStringLiteral("delete"));
  }
  return true;
}

void TabrelEntryRowItem::assign(QString& field, const QString& text) {
  if (field == text) return;
  field = text;
  Q_EMIT accessibleChanged();
}

void TabrelEntryRowItem::assign(bool& field, bool value) {
  if (field == value) return;
  field = value;
  Q_EMIT accessibleChanged();
}

void TabrelEntryRowItem::setAccessibleLabel(const QString& text) {
  assign(accessibleLabel_, text);
}
void TabrelEntryRowItem::setAccessibleValue(const QString& text) {
  assign(accessibleValue_, text);
}
void TabrelEntryRowItem::setAccessibleHint(const QString& text) {
  assign(accessibleHint_, text);
}
void TabrelEntryRowItem::setSelected(bool selected) {
  assign(selected_, selected);
}
void TabrelEntryRowItem::setOffersReveal(bool offers) {
  assign(offersReveal_, offers);
}
void TabrelEntryRowItem::setOffersDelete(bool offers) {
  assign(offersDelete_, offers);
}

}  // namespace pellary::ui
