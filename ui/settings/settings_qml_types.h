#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "ui/settings-model/settings_view_model.h"

// Types made elsewhere that the settings views name in QML.
namespace pellary::ui {

struct SettingsViewModelForeign {
  Q_GADGET
  QML_FOREIGN(pellary::ui::SettingsViewModel)
  QML_NAMED_ELEMENT(SettingsViewModel)
  QML_UNCREATABLE("The application creates the settings model.")
};

}  // namespace pellary::ui
