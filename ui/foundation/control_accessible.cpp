// What Qt Quick's own accessible items (6.4) get wrong about a control, put
// right: a control drawn greyed is announced unavailable, and a password
// field keeps the name it was given. Such controls are served by the
// interface below instead, and each control's interface is made anew when
// its enabled state changes.
#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <utility>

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
class ControlAccessible : public QAccessibleObject {
 public:
  explicit ControlAccessible(QQuickItem* item) : QAccessibleObject(item), item_(item), sayings_(item) {}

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

  QAccessible::Role role() const override { return item_ ? sayings_.role(item_) : QAccessible::NoRole; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!item_) {
      state.invalid = true;
      return state;
    }
    state.disabled = !item_->isEnabled();
    state.focusable = item_->isEnabled() && item_->activeFocusOnTab();
    state.focused = item_->hasActiveFocus();
    const QQuickWindow* shownIn = item_->window();
    state.invisible = !shownIn || !shownIn->isVisible() || !item_->isVisible() || qFuzzyIsNull(item_->opacity());
    state.checkable = sayings_.flag("checkable");
    state.checked = sayings_.flag("checked");
    const QAccessible::Role kind = role();
    if (kind == QAccessible::CheckBox || kind == QAccessible::RadioButton) {
      state.checkable = true;
      state.checked = item_->property("checked").toBool();
    }
    state.selected = sayings_.flag("selected");
    state.passwordEdit = isPasswordField(sayings_, item_);
    state.editable = kind == QAccessible::EditableText && !item_->property("readOnly").toBool();
    return state;
  }
  QString text(QAccessible::Text type) const override {
    if (!item_) return {};
    switch (type) {
      case QAccessible::Name:
        // The name a field's `label` gives it, where Qt withholds the one QML set.
        return state().passwordEdit ? item_->property("label").toString() : sayings_.text("name");
      case QAccessible::Description:
        return sayings_.text("description");
      case QAccessible::Value: {
        // What a dropdown shows; a password field's text stays unsaid.
        const QVariant shown = item_->property("displayText");
        return shown.isValid() && !state().passwordEdit ? shown.toString() : QString();
      }
      default:
        return {};
    }
  }
  QRect rect() const override {
    if (!item_ || !item_->window()) return {};
    const QRectF scene = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
    return QRect(item_->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }

 private:
  QPointer<QQuickItem> item_;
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
