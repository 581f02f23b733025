/*
 * Builds the tray's parts and passes the application's settings to them. The model and the updater
 * exist from construction, while the controller is made by start(), and only with a display. Until
 * then the calls meant for the icon or its window do nothing, but the entry limit still reaches
 * the model. The model's request for updates goes straight to the updater.
 */
#include "app/shell/tray/shell_tray.h"

#include <QThreadPool>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "ui/foundation/appearance_environment.h"

namespace pellary::app {

ShellTray::ShellTray(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
  TrayMenuModel::Dependencies menu;
  // Not the shell's worker: a clipboard write waits for the GUI thread,
  // which waits for that worker when the application goes.
  menu.runInBackground = [](std::function<void()> task) { QThreadPool::globalInstance()->start(std::move(task)); };
  // The diagnostics are captured by value, so a task still running on the pool can report after
  // this object is gone.
  menu.report = [diagnostics = dependencies_.diagnostics](const std::string& source, std::exception_ptr error) {
    diagnostics->report(source, error);
  };
  menu_ = new TrayMenuModel(std::move(menu), this);

  PellaryUpdater::Dependencies updater;
  updater.version = QString::fromLatin1(PELLARY_VERSION);
  // Without a display the factory stays empty, and a check for updates makes no window.
  if (dependencies_.showsWindows) updater.makeWindow = dependencies_.makeUpdateWindow;
  updater_ = new PellaryUpdater(std::move(updater), this);
  connect(menu_, &TrayMenuModel::checkForUpdatesRequested, updater_, &PellaryUpdater::checkForUpdates);
}

void ShellTray::start(const GeneralSettingsState& general, bool incognito, const std::string& noTrayNotice) {
  if (!dependencies_.showsWindows || controller_) return;
  TabrelTrayController::Dependencies tray;
  tray.model = menu_;
  tray.noTrayNotice = noTrayNotice;
  tray.noticeOutput = dependencies_.noticeOutput;
  tray.makeMenuWindow = [make = dependencies_.makeMenuWindow, model = menu_] { return make(model); };
  controller_ = new TabrelTrayController(std::move(tray), this);
  // Set before the controller starts, so the icon is first drawn with the right symbol and a first
  // guess at its colour.
  controller_->setIncognito(incognito);
  // The panel is the desktop's: without the tray's colours or a look at the
  // panel, the desktop's colour scheme guesses it, whatever our own theme.
  ui::AppearanceEnvironment* appearance = ui::AppearanceEnvironment::shared();
  controller_->setDarkPanel(appearance->desktopDark());
  connect(appearance, &ui::AppearanceEnvironment::changed, controller_, [tray = controller_, appearance] {
    // setDarkPanel() returns early when the scheme is unchanged, so the colour is also refreshed
    // directly: the tray's own colours may have changed.
    tray->setDarkPanel(appearance->desktopDark());
    tray->refreshIconColor();
  });
  controller_->start(general.showTrayIcon);
}

void ShellTray::apply(const GeneralSettingsState& general) {
  // Clamped as a 64-bit value before the cast, so a huge count cannot wrap: -5 gives 0 and 5000
  // gives 200.
  menu_->setEntryLimit(static_cast<int>(std::clamp<std::int64_t>(general.menuEntryCount, 0, 200)));
  if (controller_) controller_->setIconVisible(general.showTrayIcon);
}

void ShellTray::setIncognito(bool incognito) {
  if (controller_) controller_->setIncognito(incognito);
}

bool ShellTray::flashIcon() {
  return controller_ && controller_->flashIcon();
}

void ShellTray::showMenuAtPointer() {
  if (controller_) controller_->showMenuAtPointer();
}

}  // namespace pellary::app
