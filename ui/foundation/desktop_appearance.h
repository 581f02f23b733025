#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>

#include "ui/foundation/export.h"

namespace pellary::ui {

class AppearanceEnvironment;

// Keeps an environment in step with the desktop, read through the desktop
// portal's settings on the session bus:
// - dark or light from "org.freedesktop.appearance" "color-scheme"; when the
//   portal has no preference (or there is no portal), from the lightness of
//   the application palette's window colour;
// - increased contrast from "org.freedesktop.appearance" "contrast" or the
//   accessibility setting "org.gnome.desktop.a11y.interface" "high-contrast";
// - reduced motion from "org.gnome.desktop.interface" "enable-animations".
// Reads are asynchronous, so the GUI never waits on the bus; a missing value
// leaves the environment's own value alone. Owned by the environment.
class PELLARY_UI_EXPORT DesktopAppearance : public QObject {
  Q_OBJECT

 public:
  DesktopAppearance(AppearanceEnvironment* environment, QDBusConnection bus);

 private Q_SLOTS:
  void settingChanged(const QDBusMessage& message);

 private:
  void read(const QString& space, const QString& key);
  void apply(const QString& space, const QString& key, const QVariant& value);
  void applyColorScheme();
  void applyContrast();

  QPointer<AppearanceEnvironment> environment_;
  QDBusConnection bus_;
  std::optional<unsigned> colorScheme_;  // 0 no preference, 1 dark, 2 light
  std::optional<bool> portalHighContrast_;
  std::optional<bool> accessibilityHighContrast_;
  QColor paletteWindow_;
};

}  // namespace pellary::ui
