#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/foundation/export.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::ui {

// What the settings window's one banner shows: the model's operation while
// there is one, otherwise the last failed save of the document as a failure,
// until the user dismisses it (a later failed save shows it again).
class PELLARY_UI_EXPORT SettingsBannerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(pellary::ui::SettingsViewModel* settings READ settings WRITE setSettings NOTIFY settingsChanged)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)

 public:
  explicit SettingsBannerModel(QObject* parent = nullptr);

  SettingsViewModel* settings() const { return settings_; }
  void setSettings(SettingsViewModel* settings);

  SettingsOperationState state() const;
  QString status() const;
  QString message() const;

  Q_INVOKABLE void dismiss();

 Q_SIGNALS:
  void settingsChanged();
  void changed();

 private:
  QPointer<SettingsViewModel> settings_;
  bool saveFailureDismissed_ = false;
};

}  // namespace pellary::ui
