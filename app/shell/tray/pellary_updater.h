// Update checks. Pellary is installed and updated by the system's package
// manager, so the check sends no request and downloads nothing: it opens a
// window saying so, with the running version and, when one is installed, a
// button that opens the desktop's software updater.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pellary::app {

// An installed software updater: its desktop-entry id and file.
struct SoftwareUpdater {
  std::string id;
  std::string desktopFile;

  bool operator==(const SoftwareUpdater&) const = default;
};

class PellaryUpdater : public QObject {
  Q_OBJECT

 public:
  // Looked for in this order.
  static const std::vector<std::string>& softwareUpdaterIds();
  static constexpr std::chrono::milliseconds bringForwardDelay{250};

  struct Dependencies {
    QString version;
    // The first installed updater of softwareUpdaterIds(); found through
    // the XDG application folders when absent.
    std::function<std::optional<SoftwareUpdater>()> findSoftwareUpdater;
    // Starts it without a shell; true when it started.
    std::function<bool(const SoftwareUpdater&)> launch;
    // Makes the "Check for Updates" window; null without a display.
    std::function<QQuickWindow*()> makeWindow;
  };

  explicit PellaryUpdater(Dependencies dependencies, QObject* parent = nullptr);

  // Brings the update window forward, then shows it.
  void checkForUpdates();
  // After 0.25 s, raises the first visible window that takes focus (the
  // update window once shown). Each call waits on its own.
  void activateForUpdateWindow();

  QQuickWindow* window() const { return window_; }
  const std::optional<SoftwareUpdater>& softwareUpdater() const { return softwareUpdater_; }

  static std::optional<SoftwareUpdater> findInstalledSoftwareUpdater();
  // Through gio (GLib's launcher), with the desktop file as an argument.
  static bool launchSoftwareUpdater(const SoftwareUpdater& updater);

 private Q_SLOTS:
  void openSoftwareUpdater();

 private:
  Dependencies dependencies_;
  std::optional<SoftwareUpdater> softwareUpdater_;
  QPointer<QQuickWindow> window_;
};

}  // namespace pellary::app
