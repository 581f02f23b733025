/*
 * Gives each list row an accessibility object with a label, value, hint, states and named actions.
 * The first row item constructed installs a factory, through which Qt obtains an
 * EntryRowAccessible for a row when assistive technology asks. That object holds no state of its
 * own and reads the item on each call. A chosen action travels back by its translated name to
 * triggerAccessibilityAction(), which turns it into a fixed identifier and emits it as a signal
 * for QML to carry out.
 */
#include "ui/search/tabrel_entry_row_item.h"

#include <QAccessible>
#include <QCoreApplication>

#include "ui/foundation/quick_item_accessible.h"

namespace pellary::ui {
namespace {

QString translated(const char* text) {
  return QCoreApplication::translate("TabrelSearchView", text);
}

// A row as one element: its label, value and hint, its selected state and
// its named actions.
class EntryRowAccessible : public QuickItemAccessible, public QAccessibleActionInterface {
 public:
  explicit EntryRowAccessible(TabrelEntryRowItem* item) : QuickItemAccessible(item) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: with two base classes the action interface lies at its own address inside
    // the object, and a void pointer to anything else would be misread by Qt.
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return QuickItemAccessible::interface_cast(type);
  }

  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    const TabrelEntryRowItem* entry = row();
    if (!entry) {
      // With no item behind it the object reports itself invalid, and the other methods answer
      // with empty results.
      state.invalid = true;
      return state;
    }
    state.selectable = true;
    state.selected = entry->selected();
    state.invisible = !entry->isVisible();
    return state;
  }
  QString text(QAccessible::Text type) const override {
    const TabrelEntryRowItem* entry = row();
    if (!entry) return {};
    switch (type) {
      case QAccessible::Name:
        return entry->accessibleLabel();
      case QAccessible::Value:
        return entry->accessibleValue();
      case QAccessible::Description:
        return entry->accessibleHint();
      default:
        return {};
    }
  }

  QStringList actionNames() const override {
    const TabrelEntryRowItem* entry = row();
    return entry ? entry->actionNames() : QStringList();
  }
  // A name the row no longer offers is dropped quietly, as this interface has no way to return a
  // failure.
  void doAction(const QString& actionName) override {
    if (TabrelEntryRowItem* entry = row()) entry->triggerAccessibilityAction(actionName);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Made only for a row item (see the factory below).
  TabrelEntryRowItem* row() const { return static_cast<TabrelEntryRowItem*>(item()); }
};

// Qt tries an object's class name and then those of its base classes, so types derived in QML
// arrive here under the base name too. Null lets other factories answer; a returned interface
// belongs to Qt's accessibility cache.
QAccessibleInterface* entryRowFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(TabrelEntryRowItem::staticMetaObject.className())) return nullptr;
  auto* item = qobject_cast<TabrelEntryRowItem*>(object);
  return item ? new EntryRowAccessible(item) : nullptr;
}

}  // namespace

TabrelEntryRowItem::TabrelEntryRowItem(QQuickItem* parent) : QQuickItem(parent) {
  // A function-local static runs the lambda once per process, however many rows are created.
  static const bool installed = [] {
    QAccessible::installFactory(&entryRowFactory);
    return true;
  }();
  (void)installed;
}

// This text is both what the user hears and the key that triggerAccessibilityAction() compares, so
// the list of names and the comparison must take it from the same function.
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

// A fresh item, with reveal off and delete on by default, offers three names: both restores and
// the deletion.
QStringList TabrelEntryRowItem::actionNames() const {
  QStringList names{restoreAction(), restorePlainTextAction()};
  if (offersReveal_) names << revealAction();
  if (offersDelete_) names << deleteAction();
  return names;
}

bool TabrelEntryRowItem::triggerAccessibilityAction(const QString& name) {
  // Checking against the current offer first rejects a reveal on a row that is not hidden, and it
  // also means that the last branch below can only be the deletion.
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

// Writing an equal value emits nothing, so bindings are not run again for it. All six properties
// share one signal, so a real change to one makes QML read the others again as well.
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
