#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "core/settings/settings_enums.h"
#include "core/settings/settings_presentation.h"
#include "ui/foundation/export.h"

// What the settings window's shared components derive from their input: the
// operation banner's look by state, and the display titles of two of the
// document's enumerations.
namespace pellary::ui {

struct PELLARY_UI_EXPORT SettingsBannerPresentation {
  enum class Leading { progress, symbol };

  Leading leading = Leading::progress;
  // The symbol's name when `leading` is `symbol`; empty otherwise.
  QString symbol;
  QString message;
  QColor tint;
  QColor fill;
  bool hasDismissButton = false;

  bool operator==(const SettingsBannerPresentation&) const = default;

  // No banner at all while idle.
  static std::optional<SettingsBannerPresentation> forState(const SettingsOperationState& state);
};

// In the current locale; the English text when there is no translation.
PELLARY_UI_EXPORT QString title(PrivacyStorageAction action);
PELLARY_UI_EXPORT QString title(TabrelDuration duration);

// The same for QML. States are named as the view model names them ("idle",
// "running", "succeeded", "failed"), enumeration cases by their raw values.
class PELLARY_UI_EXPORT SettingsComponentsSingleton : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SettingsComponents)
  QML_SINGLETON

 public:
  using QObject::QObject;

  // {shown, leading ("progress" or "symbol"), symbol, message, tint, fill,
  // hasDismissButton}; `shown` false for "idle" and for an unknown status.
  Q_INVOKABLE QVariantMap bannerPresentation(const QString& status, const QString& message) const;
  // Empty for an unknown raw value.
  Q_INVOKABLE QString privacyStorageActionTitle(const QString& rawValue) const;
  Q_INVOKABLE QString tabrelDurationTitle(const QString& rawValue) const;
};

// A state as the view model names it; nothing for an unknown name.
PELLARY_UI_EXPORT std::optional<SettingsOperationState> settingsOperationState(const QString& status,
                                                                               const QString& message);

}  // namespace pellary::ui
