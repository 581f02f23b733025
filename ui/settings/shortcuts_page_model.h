#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <string>

#include "ui/foundation/export.h"
#include "ui/settings-model/settings_view_model.h"
#include "ui/settings/global_shortcut_registrar.h"

namespace pellary::ui {

// The Shortcuts page's rules: the stored global shortcuts with their display
// titles and conflict texts, edits through the settings model's
// updateShortcut, and, once an edit ends, the binding through the
// registrar (when the application gave one) with its outcome under the row.
class PELLARY_UI_EXPORT ShortcutsPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(pellary::ui::SettingsViewModel* settings READ settings WRITE setSettings NOTIFY settingsChanged)
  Q_PROPERTY(pellary::ui::GlobalShortcutRegistrar* registrar READ registrar WRITE setRegistrar NOTIFY registrarChanged)
  // [{id, title, keyEquivalent, conflictDescription, registrationMessage,
  // accessibilityLabel}] in stored order; absent texts are empty.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  // [{key, action}]: the keys that work in the search window.
  Q_PROPERTY(QVariantList searchWindowKeys READ searchWindowKeys CONSTANT)

 public:
  explicit ShortcutsPageModel(QObject* parent = nullptr);

  SettingsViewModel* settings() const { return settings_; }
  void setSettings(SettingsViewModel* settings);
  GlobalShortcutRegistrar* registrar() const { return registrar_; }
  void setRegistrar(GlobalShortcutRegistrar* registrar);

  // "Open search" for "search", …; any other id shows its stored title.
  static QString displayTitle(const ShortcutSetting& shortcut);

  QVariantList rows() const;
  QVariantList searchWindowKeys() const;

  // The text as typed, stored on every edit.
  Q_INVOKABLE void edit(const QString& id, const QString& keyEquivalent);
  // The edit ended (Enter, focus left): bind what is stored for the row.
  Q_INVOKABLE void commit(const QString& id);
  Q_INVOKABLE void restoreDefaults();

 Q_SIGNALS:
  void settingsChanged();
  void registrarChanged();
  void rowsChanged();

 private:
  QPointer<SettingsViewModel> settings_;
  QPointer<GlobalShortcutRegistrar> registrar_;
};

}  // namespace pellary::ui
