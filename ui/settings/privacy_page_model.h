#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

#include "ui/foundation/export.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::ui {

// The title and the masked example of a sensitive category; "Sensitive
// content" for one the tables do not know.
PELLARY_UI_EXPORT QString privacyCategoryTitle(PrivacyCategorySettingID category);
PELLARY_UI_EXPORT QString privacyCategoryExample(PrivacyCategorySettingID category);

// The Privacy page's rules over the settings model. Every edit writes the
// document at once; a category edit then clears the preset (a second write).
// Two choices ask first: the "Store everything" preset, and storing
// password-manager content until that has been accepted once. Category rows
// are addressed by position: a position that no longer exists reads nothing
// and writes nothing. Choices are named by their raw values.
class PELLARY_UI_EXPORT PrivacyPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(pellary::ui::SettingsViewModel* settings READ settings WRITE setSettings NOTIFY settingsChanged)
  // "" when no preset is selected.
  Q_PROPERTY(QString selectedPreset READ selectedPreset NOTIFY changed)
  // [{value, title, symbol, selected}] in card order.
  Q_PROPERTY(QVariantList presets READ presets NOTIFY changed)
  Q_PROPERTY(bool confirmingStoreEverything READ confirmingStoreEverything NOTIFY confirmationsChanged)
  // The withheld password-manager action; "" when none.
  Q_PROPERTY(QString pendingPasswordManagerAction READ pendingPasswordManagerAction NOTIFY confirmationsChanged)

  Q_PROPERTY(int categoryRuleCount READ categoryRuleCount NOTIFY changed)
  // [{category, title, example, action, duration, syncEnabled, lifetimeEnabled, lifetimeLabel, syncLabel}].
  Q_PROPERTY(QVariantList categoryRules READ categoryRules NOTIFY changed)
  Q_PROPERTY(QVariantList actionOptions READ actionOptions CONSTANT)
  Q_PROPERTY(QVariantList durationOptions READ durationOptions CONSTANT)

  // [{bundleIdentifier, appName, hasDivider}] and [pattern], as stored.
  Q_PROPERTY(QVariantList deniedApplications READ deniedApplications NOTIFY changed)
  Q_PROPERTY(QStringList safePatterns READ safePatterns NOTIFY changed)

  Q_PROPERTY(bool startIncognitoAtLaunch READ startIncognitoAtLaunch WRITE setStartIncognitoAtLaunch NOTIFY changed)
  Q_PROPERTY(QString incognitoDuration READ incognitoDuration NOTIFY changed)

 public:
  explicit PrivacyPageModel(QObject* parent = nullptr);

  SettingsViewModel* settings() const { return settings_; }
  void setSettings(SettingsViewModel* settings);

  QString selectedPreset() const;
  QVariantList presets() const;
  // Strict and balanced apply at once; store everything asks first.
  Q_INVOKABLE void selectPreset(const QString& rawValue);
  bool confirmingStoreEverything() const { return confirmingStoreEverything_; }
  // "Use preset": the flag, then the preset (two writes).
  Q_INVOKABLE void acceptStoreEverything();
  Q_INVOKABLE void cancelStoreEverything();

  int categoryRuleCount() const;
  QVariantList categoryRules() const;
  QVariantList actionOptions() const;
  QVariantList durationOptions() const;
  // The password-manager gate: a withheld action asks instead of writing.
  Q_INVOKABLE void setCategoryAction(int index, const QString& rawValue);
  Q_INVOKABLE void setCategoryDuration(int index, const QString& rawValue);
  Q_INVOKABLE void setCategorySync(int index, bool enabled);

  QString pendingPasswordManagerAction() const;
  // "Store masked": accepts the gate and stores storeMasked, whatever was chosen.
  Q_INVOKABLE void acceptPasswordManager();
  Q_INVOKABLE void cancelPasswordManager();

  QVariantList deniedApplications() const;
  QStringList safePatterns() const;
  // Every entry with that bundle identifier / every equal pattern; one write.
  Q_INVOKABLE void removeDeniedApplication(const QString& bundleIdentifier);
  Q_INVOKABLE void removeSafePattern(const QString& pattern);

  bool startIncognitoAtLaunch() const;
  void setStartIncognitoAtLaunch(bool on);
  QString incognitoDuration() const;
  Q_INVOKABLE void setIncognitoDuration(const QString& rawValue);

 Q_SIGNALS:
  void settingsChanged();
  void changed();
  void confirmationsChanged();

 private:
  const PrivacySettingsState* privacy() const;
  void write(const std::function<void(PrivacySettingsState&)>& change);
  // Writes the rule at `index`, then clears the preset; nothing for a missing position.
  void editRule(int index, const std::function<void(PrivacyCategorySetting&)>& change);
  void setPasswordManagerAction(PrivacyStorageAction action);
  void setConfirmingStoreEverything(bool confirming);
  void setPending(std::optional<PrivacyStorageAction> action);

  QPointer<SettingsViewModel> settings_;
  bool confirmingStoreEverything_ = false;
  std::optional<PrivacyStorageAction> pendingPasswordManagerAction_;
};

}  // namespace pellary::ui
