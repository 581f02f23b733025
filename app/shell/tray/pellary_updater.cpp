/*
 * Answers a check for updates with a window instead of a download. Each check looks for an
 * installed desktop software updater, hands the result and the running version to the window as
 * properties, and shows it. When the window asks for the updater, the one found by that last check
 * is launched. A delayed step brings the window to the front once it has been shown.
 */
#include "app/shell/tray/pellary_updater.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <utility>

namespace pellary::app {

const std::vector<std::string>& PellaryUpdater::softwareUpdaterIds() {
  static const std::vector<std::string> ids{"org.gnome.Software", "org.kde.discover", "update-manager", "mintupdate",
                                            "gnome-software"};
  return ids;
}

std::optional<SoftwareUpdater> PellaryUpdater::findInstalledSoftwareUpdater() {
  for (const std::string& id : softwareUpdaterIds()) {
    // locate() gives an empty path when no application folder has the file, so the first id with a
    // file wins: with both Discover and mintupdate installed, Discover is returned.
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                QString::fromStdString(id) + QStringLiteral(".desktop"));
    if (!file.isEmpty()) return SoftwareUpdater{id, file.toStdString()};
  }
  return std::nullopt;
}

bool PellaryUpdater::launchSoftwareUpdater(const SoftwareUpdater& updater) {
  const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (gio.isEmpty()) return false;
  // True means that gio was started, not that the updater itself opened.
  return QProcess::startDetached(gio, {QStringLiteral("launch"), QString::fromStdString(updater.desktopFile)});
}

PellaryUpdater::PellaryUpdater(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
  // Filled in once here, so later calls need no check. makeWindow has no default and is tested
  // before use.
  if (!dependencies_.findSoftwareUpdater) dependencies_.findSoftwareUpdater = &findInstalledSoftwareUpdater;
  if (!dependencies_.launch) dependencies_.launch = &launchSoftwareUpdater;
}

void PellaryUpdater::checkForUpdates() {
  // Only starts the timer, so it acts after the window below is shown. Without a window factory it
  // still brings another window of the application forward.
  activateForUpdateWindow();
  if (!dependencies_.makeWindow) return;
  softwareUpdater_ = dependencies_.findSoftwareUpdater();
  if (!window_) {
    window_ = dependencies_.makeWindow();
    if (!window_) return;
    // Connected by name because QQuickWindow itself declares no such signal. A misspelt name shows
    // up only at run time.
    connect(window_, SIGNAL(openSoftwareUpdaterRequested()), this, SLOT(openSoftwareUpdater()));
  }
  window_->setProperty("version", dependencies_.version);
  window_->setProperty("hasSoftwareUpdater", softwareUpdater_.has_value());
  window_->show();
  window_->raise();
  window_->requestActivate();
}

void PellaryUpdater::activateForUpdateWindow() {
  QPointer<PellaryUpdater> self(this);
  QTimer::singleShot(bringForwardDelay, this, [self] {
    if (!self) return;
    if (self->window_ && self->window_->isVisible()) {
      self->window_->raise();
      self->window_->requestActivate();
      return;
    }
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
      if (!window->isVisible() || window->flags().testFlag(Qt::WindowDoesNotAcceptFocus) ||
          window->type() == Qt::ToolTip || window->type() == Qt::Popup) {
        continue;
      }
      window->raise();
      window->requestActivate();
      return;
    }
  });
}

void PellaryUpdater::openSoftwareUpdater() {
  // The window closes only after a successful launch; otherwise it stays open.
  if (softwareUpdater_ && dependencies_.launch(*softwareUpdater_) && window_) window_->close();
}

}  // namespace pellary::app
