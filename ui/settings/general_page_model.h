#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "ui/foundation/autostart_controller.h"
#include "ui/foundation/export.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::ui {

// The General page's rules over the settings model: one document write per
// user edit, the tray icon turned off only through its confirmation, and
// the cycle display's content toggle enabled only while something shows
// that display.
// Choices are named by their raw values. `theme` is never touched.
class PELLARY_UI_EXPORT GeneralPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(pellary::ui::SettingsViewModel* settings READ settings WRITE setSettings NOTIFY settingsChanged)
  Q_PROPERTY(pellary::ui::AutostartController* autostart READ autostart NOTIFY settingsChanged)
  Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY changed)
  Q_PROPERTY(bool showTrayIcon READ showTrayIcon NOTIFY changed)
  Q_PROPERTY(bool confirmingHideTrayIcon READ confirmingHideTrayIcon NOTIFY confirmingHideTrayIconChanged)
  Q_PROPERTY(int menuEntryCount READ menuEntryCount NOTIFY changed)
  Q_PROPERTY(QString menuEntryCountText READ menuEntryCountText NOTIFY changed)
  Q_PROPERTY(QString windowPlacement READ windowPlacement NOTIFY changed)
  Q_PROPERTY(QString rowHeight READ rowHeight NOTIFY changed)
  Q_PROPERTY(QString confirmation READ confirmation NOTIFY changed)
  Q_PROPERTY(
      bool showClipboardPreviewInHUD READ showClipboardPreviewInHUD WRITE setShowClipboardPreviewInHUD NOTIFY changed)
  Q_PROPERTY(bool hudPreviewEnabled READ hudPreviewEnabled NOTIFY changed)
  Q_PROPERTY(QString hudPreviewDisabledReason READ hudPreviewDisabledReason NOTIFY changed)
  // [{value, title}] in the pickers' order.
  Q_PROPERTY(QVariantList windowPlacementOptions READ windowPlacementOptions CONSTANT)
  Q_PROPERTY(QVariantList rowHeightOptions READ rowHeightOptions CONSTANT)
  Q_PROPERTY(QVariantList confirmationOptions READ confirmationOptions CONSTANT)

 public:
  static constexpr int minimumMenuEntryCount = 1;
  static constexpr int maximumMenuEntryCount = 200;

  explicit GeneralPageModel(QObject* parent = nullptr);

  SettingsViewModel* settings() const { return settings_; }
  void setSettings(SettingsViewModel* settings);
  AutostartController* autostart() const;

  bool launchAtLogin() const;
  void setLaunchAtLogin(bool on);
  bool showTrayIcon() const;
  // On writes at once; off only asks (confirmingHideTrayIcon).
  Q_INVOKABLE void requestShowTrayIcon(bool on);
  bool confirmingHideTrayIcon() const { return confirmingHideTrayIcon_; }
  Q_INVOKABLE void confirmHideTrayIcon();
  Q_INVOKABLE void cancelHideTrayIcon();

  // As stored, also outside 1…200 (until the user changes it).
  int menuEntryCount() const;
  QString menuEntryCountText() const;
  // A stepper's step: kept within 1…200.
  Q_INVOKABLE void setMenuEntryCount(int count);

  QString windowPlacement() const;
  QString rowHeight() const;
  QString confirmation() const;
  // An unknown raw value changes nothing.
  Q_INVOKABLE void setWindowPlacement(const QString& rawValue);
  Q_INVOKABLE void setRowHeight(const QString& rawValue);
  Q_INVOKABLE void setConfirmation(const QString& rawValue);

  bool showClipboardPreviewInHUD() const;
  void setShowClipboardPreviewInHUD(bool on);
  // Whether anything shows the cycle display: a cycling shortcut, or the
  // display as the confirmation of a choice.
  bool hudPreviewEnabled() const;
  // Why the preview toggle is greyed; empty while it is enabled.
  QString hudPreviewDisabledReason() const;

  QVariantList windowPlacementOptions() const;
  QVariantList rowHeightOptions() const;
  QVariantList confirmationOptions() const;

 Q_SIGNALS:
  void settingsChanged();
  void changed();
  void confirmingHideTrayIconChanged();

 private:
  const GeneralSettingsState* general() const;
  void write(const std::function<void(GeneralSettingsState&)>& change);
  void setConfirming(bool confirming);

  QPointer<SettingsViewModel> settings_;
  bool confirmingHideTrayIcon_ = false;
};

}  // namespace pellary::ui
