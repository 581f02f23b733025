// What Qt Quick's own accessible items (6.4) get wrong about a control, put
// right: a control drawn greyed is announced unavailable, and a password
// field keeps the name it was given. Such controls are served by the
// interface below instead, and each control's interface is made anew when
// its enabled state changes.
#include <QAccessible>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <utility>

#include "ui/foundation/quick_item_accessible.h"

namespace pellary::ui {
namespace {

bool isControlRole(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::PageTab:
    case QAccessible::ListItem:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
      return true;
    default:
      return false;
  }
}

// The role a control takes when QML gives it none, as Qt Quick Controls
// give it: the most specific class first.
QAccessible::Role controlRole(const QObject* control) {
  static const std::pair<const char*, QAccessible::Role> roles[] = {
      {"QQuickSwitchDelegate", QAccessible::CheckBox},
      {"QQuickCheckDelegate", QAccessible::CheckBox},
      {"QQuickRadioDelegate", QAccessible::RadioButton},
      {"QQuickItemDelegate", QAccessible::ListItem},
      {"QQuickMenuItem", QAccessible::MenuItem},
      {"QQuickTabButton", QAccessible::PageTab},
      {"QQuickSwitch", QAccessible::CheckBox},
      {"QQuickCheckBox", QAccessible::CheckBox},
      {"QQuickRadioButton", QAccessible::RadioButton},
      {"QQuickAbstractButton", QAccessible::Button},
      {"QQuickComboBox", QAccessible::ComboBox},
      {"QQuickSpinBox", QAccessible::SpinBox},
      {"QQuickSlider", QAccessible::Slider},
      {"QQuickTextInput", QAccessible::EditableText},
      {"QQuickTextEdit", QAccessible::EditableText},
  };
  for (const auto& [type, role] : roles) {
    if (control->inherits(type)) return role;
  }
  return QAccessible::NoRole;
}

// What QML and the control itself said of the item through Accessible: a
// control may hold an attached object of its own making beside the one QML
// set, so each value is the first one given.
class AccessibleSayings {
 public:
  explicit AccessibleSayings(const QQuickItem* item) {
    for (QObject* child : item->children()) {
      if (child->inherits("QQuickAccessibleAttached")) attached_.append(child);
    }
  }

  bool any() const { return !attached_.isEmpty(); }
  QString text(const char* key) const {
    for (const QObject* attached : attached_) {
      if (attached) {
        if (QString said = attached->property(key).toString(); !said.isEmpty()) return said;
      }
    }
    return {};
  }
  bool flag(const char* key) const {
    for (const QObject* attached : attached_) {
      if (attached && attached->property(key).toBool()) return true;
    }
    return false;
  }
  QAccessible::Role role(const QObject* control) const {
    for (const QObject* attached : attached_) {
      if (!attached) continue;
      if (const auto given = QAccessible::Role(attached->property("role").toInt()); given != QAccessible::NoRole) {
        return given;
      }
    }
    return controlRole(control);
  }

 private:
  QList<QPointer<QObject>> attached_;
};

// Whether Qt would announce the field without a name: it withholds the name
// of every password field.
bool isPasswordField(const AccessibleSayings& sayings, const QObject* control) {
  // Any echo mode but the normal one (0) hides what is typed.
  const QVariant echo = control->property("echoMode");
  return sayings.role(control) == QAccessible::EditableText && echo.isValid() && echo.toInt() != 0;
}

// A disabled control or a password field as one element: its role, name and
// description as QML gave them, its state as drawn, no actions, and none of
// its text.
class ControlAccessible : public QuickItemAccessible {
 public:
  explicit ControlAccessible(QQuickItem* item) : QuickItemAccessible(item), sayings_(item) {}

  QAccessible::Role role() const override {
    const QQuickItem* control = item();
    return control ? sayings_.role(control) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    const QQuickItem* control = item();
    if (!control) {
      state.invalid = true;
      return state;
    }
    state.disabled = !control->isEnabled();
    state.focusable = control->isEnabled() && control->activeFocusOnTab();
    state.focused = control->hasActiveFocus();
    const QQuickWindow* shownIn = control->window();
    state.invisible = !shownIn || !shownIn->isVisible() || !control->isVisible() || qFuzzyIsNull(control->opacity());
    state.checkable = sayings_.flag("checkable");
    state.checked = sayings_.flag("checked");
    const QAccessible::Role kind = role();
    if (kind == QAccessible::CheckBox || kind == QAccessible::RadioButton) {
      state.checkable = true;
      state.checked = control->property("checked").toBool();
    }
    state.selected = sayings_.flag("selected");
    state.passwordEdit = isPasswordField(sayings_, control);
    state.editable = kind == QAccessible::EditableText && !control->property("readOnly").toBool();
    return state;
  }
  QString text(QAccessible::Text type) const override {
    const QQuickItem* control = item();
    if (!control) return {};
    switch (type) {
      case QAccessible::Name:
        // The name a field's `label` gives it, where Qt withholds the one QML set.
        return state().passwordEdit ? control->property("label").toString() : sayings_.text("name");
      case QAccessible::Description:
        return sayings_.text("description");
      case QAccessible::Value: {
        // What a dropdown shows; a password field's text stays unsaid.
        const QVariant shown = control->property("displayText");
        return shown.isValid() && !state().passwordEdit ? shown.toString() : QString();
      }
      default:
        return {};
    }
  }

 private:
  AccessibleSayings sayings_;
};

// Makes the item's interface anew when what decides its kind changes (its
// enabled state, a field's echo mode): the next query makes the one that
// fits, and listeners are told the state changed.
class InterfaceRenewal : public QObject {
  Q_OBJECT

 public:
  explicit InterfaceRenewal(QQuickItem* item) : QObject(item), item_(item) {
    connect(item, &QQuickItem::enabledChanged, this, &InterfaceRenewal::renew);
    const QMetaObject* type = item->metaObject();
    if (const int echo = type->indexOfProperty("echoMode"); echo >= 0 && type->property(echo).hasNotifySignal()) {
      connect(item, type->property(echo).notifySignal(), this,
              metaObject()->method(metaObject()->indexOfSlot("renew()")));
    }
  }

  static void follow(QQuickItem* item) {
    if (!item->findChild<InterfaceRenewal*>(QString(), Qt::FindDirectChildrenOnly)) new InterfaceRenewal(item);
  }

 public Q_SLOTS:
  void renew() {
    if (!item_) return;
    if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(item_)) {
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    }
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(item_, changed);
    QAccessible::updateAccessibility(&event);
  }

 private:
  QPointer<QQuickItem> item_;
};

QAccessibleInterface* controlFactory(const QString& className, QObject* object) {
  // Asked first for the most derived class, before Qt Quick's own factory
  // answers for QQuickItem further up.
  if (!object || className != QLatin1String(object->metaObject()->className())) return nullptr;
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item) return nullptr;
  const AccessibleSayings sayings(item);
  if (!sayings.any() || sayings.flag("ignored") || !isControlRole(sayings.role(item))) return nullptr;
  InterfaceRenewal::follow(item);
  return item->isEnabled() && !isPasswordField(sayings, item) ? nullptr : new ControlAccessible(item);
}

void installControlFactory() {
  QAccessible::installFactory(&controlFactory);
}

}  // namespace

// Every program that shows our windows links this library: the factory is
// in place before the first window is made.
Q_COREAPP_STARTUP_FUNCTION(installControlFactory)

}  // namespace pellary::ui

#include "control_accessible.moc"
