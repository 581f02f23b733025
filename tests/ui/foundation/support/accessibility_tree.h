#pragma once

// A window as a screen reader reads it: the tree of QAccessible interfaces
// the desktop's accessibility bus is served from, walked node by node from
// the window down, and what a listener would hear wrong in it.
#include <QAccessible>
#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStringList>
#include <optional>

namespace pellary::ui::qml_test {

// The roles a user acts on: each needs a name of its own.
inline bool isInteractive(QAccessible::Role role) {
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

// Where a node sits, for a reader of the failure: its name and the nearest
// objectName around it.
inline QString describeNode(QAccessibleInterface* node) {
  QString where;
  for (auto* item = qobject_cast<QQuickItem*>(node->object()); item && where.isEmpty(); item = item->parentItem()) {
    where = item->objectName();
  }
  return QStringLiteral("\"%1\" (role %2, in %3)")
      .arg(node->text(QAccessible::Name), QString::number(int(node->role())), where.isEmpty() ? "?" : where);
}

// The control's own checked state, as drawn: a checkable control's
// `checked`, else a `selected` the item declares; nothing to compare to when
// it has neither.
inline std::optional<bool> drawnChecked(QObject* object, QAccessible::Role role) {
  if (!object) return std::nullopt;
  const QVariant checkable = object->property("checkable");
  const QVariant checked = object->property("checked");
  if (checked.isValid() && (checkable.toBool() || role == QAccessible::CheckBox || role == QAccessible::RadioButton)) {
    return checked.toBool();
  }
  const QVariant selected = object->property("selected");
  if (selected.isValid() && selected.typeId() == QMetaType::Bool) return selected.toBool();
  return std::nullopt;
}

inline void collectTreeProblems(QAccessibleInterface* node, QStringList& problems, QHash<QString, int>& headings,
                                int depth = 0) {
  if (!node || depth > 64) return;
  QHash<QString, int> names;
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (!child) continue;
    // What is not drawn is not there for a listener either: no hidden
    // control, nothing hidden with a name a reader would say.
    if (child->state().invisible) {
      if (isInteractive(child->role()) || !child->text(QAccessible::Name).trimmed().isEmpty()) {
        problems << QStringLiteral("hidden %1 in the tree").arg(describeNode(child));
      }
      collectTreeProblems(child, problems, headings, depth + 1);
      continue;
    }
    if (child->role() == QAccessible::Heading && ++headings[child->text(QAccessible::Name).trimmed()] == 2) {
      problems << QStringLiteral("heading %1 twice").arg(describeNode(child));
    }
    if (isInteractive(child->role())) {
      const QString name = child->text(QAccessible::Name).trimmed();
      const QAccessible::State state = child->state();
      if (name.isEmpty()) {
        problems << QStringLiteral("unnamed control %1").arg(describeNode(child));
      } else if (name.contains(QRegularExpression(QStringLiteral("%\\d")))) {
        problems << QStringLiteral("unfilled name %1").arg(describeNode(child));
      } else if (++names[name] == 2) {
        problems << QStringLiteral("two controls named %1").arg(describeNode(child));
      }
      if (auto* item = qobject_cast<QQuickItem*>(child->object()); item && bool(state.disabled) == item->isEnabled()) {
        problems << QStringLiteral("%1 announced %2 but drawn %3")
                        .arg(describeNode(child), state.disabled ? "disabled" : "enabled",
                             item->isEnabled() ? "enabled" : "disabled");
      }
      if (state.disabled && child->text(QAccessible::Description).trimmed().isEmpty()) {
        problems << QStringLiteral("%1 unavailable without a reason").arg(describeNode(child));
      }
      if (state.checkable || child->role() == QAccessible::CheckBox || child->role() == QAccessible::RadioButton) {
        const std::optional<bool> drawn = drawnChecked(child->object(), child->role());
        if (drawn && *drawn != bool(state.checked)) {
          problems << QStringLiteral("%1 announced %2 but drawn %3")
                          .arg(describeNode(child), state.checked ? "checked" : "not checked",
                               *drawn ? "checked" : "not checked");
        }
      }
    }
    collectTreeProblems(child, problems, headings, depth + 1);
  }
}

// Every interactive node that has no name or shares its name with a sibling,
// every one whose enabled or checked state differs from the one drawn, every
// unavailable one that does not say why, every hidden one still in the tree,
// and every heading the window has twice; one problem a line.
inline QStringList accessibilityTreeProblems(QQuickWindow* window) {
  QStringList problems;
  QHash<QString, int> headings;
  collectTreeProblems(QAccessible::queryAccessibleInterface(window), problems, headings);
  return problems;
}

// The interactive nodes of the window, by name, for a test to show what it walked.
inline void collectInteractiveNames(QAccessibleInterface* node, QStringList& names, int depth = 0) {
  if (!node || depth > 64) return;
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (!child || child->state().invisible) continue;
    if (isInteractive(child->role())) names << child->text(QAccessible::Name);
    collectInteractiveNames(child, names, depth + 1);
  }
}
inline QStringList interactiveNames(QQuickWindow* window) {
  QStringList names;
  collectInteractiveNames(QAccessible::queryAccessibleInterface(window), names);
  return names;
}

// The names of every shown node of the window, whatever its role: all a
// screen reader can say of it.
inline void collectShownNames(QAccessibleInterface* node, QStringList& names, int depth = 0) {
  if (!node || depth > 64) return;
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (!child || child->state().invisible) continue;
    if (const QString name = child->text(QAccessible::Name); !name.isEmpty()) names << name;
    collectShownNames(child, names, depth + 1);
  }
}
inline QStringList shownNames(QQuickWindow* window) {
  QStringList names;
  collectShownNames(QAccessible::queryAccessibleInterface(window), names);
  return names;
}

// The first shown interactive node named `name`, or nothing.
inline QAccessibleInterface* findInteractive(QAccessibleInterface* node, const QString& name, int depth = 0) {
  if (!node || depth > 64) return nullptr;
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (!child || child->state().invisible) continue;
    if (isInteractive(child->role()) && child->text(QAccessible::Name) == name) return child;
    if (QAccessibleInterface* found = findInteractive(child, name, depth + 1)) return found;
  }
  return nullptr;
}
inline QAccessibleInterface* findInteractive(QQuickWindow* window, const QString& name) {
  return findInteractive(QAccessible::queryAccessibleInterface(window), name);
}

}  // namespace pellary::ui::qml_test
