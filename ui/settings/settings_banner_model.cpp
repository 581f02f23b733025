#include "ui/settings/settings_banner_model.h"

namespace pellary::ui {

SettingsBannerModel::SettingsBannerModel(QObject* parent) : QObject(parent) {}

void SettingsBannerModel::setSettings(SettingsViewModel* settings) {
  if (settings == settings_) return;
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = settings;
  saveFailureDismissed_ = false;
  if (settings_) {
    connect(settings_, &SettingsViewModel::operationStateChanged, this, &SettingsBannerModel::changed);
    connect(settings_, &SettingsViewModel::persistenceErrorChanged, this, &SettingsBannerModel::changed);
    connect(settings_, &SettingsViewModel::saveFailed, this, [this] {
      saveFailureDismissed_ = false;
      Q_EMIT changed();
    });
    connect(settings_, &QObject::destroyed, this, &SettingsBannerModel::changed);
  }
  Q_EMIT settingsChanged();
  Q_EMIT changed();
}

SettingsOperationState SettingsBannerModel::state() const {
  if (!settings_) return SettingsOperationState::idle();
  if (settings_->operationState().kind() != SettingsOperationState::Kind::idle) return settings_->operationState();
  if (settings_->persistenceError() && !saveFailureDismissed_) {
    return SettingsOperationState::failed(*settings_->persistenceError());
  }
  return SettingsOperationState::idle();
}

QString SettingsBannerModel::status() const {
  return QString::fromLatin1(state().statusName());
}

QString SettingsBannerModel::message() const {
  return QString::fromStdString(state().message());
}

void SettingsBannerModel::dismiss() {
  if (!settings_) return;
  if (settings_->operationState().kind() != SettingsOperationState::Kind::idle) {
    settings_->dismissOperationMessage();
    return;
  }
  if (settings_->persistenceError() && !saveFailureDismissed_) {
    saveFailureDismissed_ = true;
    Q_EMIT changed();
  }
}

}  // namespace pellary::ui
