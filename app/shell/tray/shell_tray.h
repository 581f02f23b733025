// The tray presence as the application runs it: the tray window's model,
// made with the application and following its recent entries and settings;
// the icon started at launch (or the notice that the desktop has no tray),
// drawn for the desktop's light or dark panel and filled while incognito;
// and the updater that the window's footer asks.
#pragma once

#include <QObject>
#include <QQuickWindow>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/tray/pellary_updater.h"
#include "app/shell/tray/tabrel_tray_controller.h"
#include "app/shell/tray/tray_menu_model.h"
#include "core/settings/settings_snapshot.h"

namespace pellary::app {

class ShellTray : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    std::shared_ptr<ShellDiagnostics> diagnostics;
    // Whether there is a display to show an icon and windows on.
    bool showsWindows = true;
    // Make the tray window over the model and the updater's window; null
    // once the windows are gone.
    std::function<QQuickWindow*(TrayMenuModel*)> makeMenuWindow;
    std::function<QQuickWindow*()> makeUpdateWindow;
    // Where the notice of a desktop without a tray goes when no
    // notification server takes it.
    std::ostream* noticeOutput = nullptr;
  };

  ShellTray(Dependencies dependencies, QObject* parent);

  // The icon, or the notice that there is no tray (`noTrayNotice`, the
  // controller's own when empty); once, and only with a display.
  void start(const GeneralSettingsState& general, bool incognito, const std::string& noTrayNotice = {});
  // The entry count and whether the icon shows.
  void apply(const GeneralSettingsState& general);
  void setIncognito(bool incognito);
  // Flashes the icon; false when there is none to flash.
  bool flashIcon();
  // The tray window at the pointer.
  void showMenuAtPointer();

  TrayMenuModel* menu() const { return menu_; }
  // Null before start() and without a display.
  TabrelTrayController* controller() const { return controller_; }
  PellaryUpdater* updater() const { return updater_; }

 private:
  Dependencies dependencies_;
  TrayMenuModel* menu_ = nullptr;
  TabrelTrayController* controller_ = nullptr;
  PellaryUpdater* updater_ = nullptr;
};

}  // namespace pellary::app
