/*
 * Opens the settings window and feeds its model with usage figures read on a worker. Showing and
 * history changes both lead to one refresh, which lets a single read run at a time and folds
 * requests made meanwhile into one more.
 */
#include "app/shell/windows/shell_settings_window.h"

#include <QPointer>
#include <QQuickWindow>
#include <exception>
#include <optional>
#include <utility>

#include "app/shell/settings/shell_settings.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {

ShellSettingsWindow::ShellSettingsWindow(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)), windows_(dependencies_.windows) {}

void ShellSettingsWindow::show() {
  refresh();
  // Stands after the refresh, so the figures are read even where no window is made.
  if (!dependencies_.showsWindows || !windows_) return;
  windows_->showSettings(
      {dependencies_.settings, dependencies_.snippetLibrary, dependencies_.hotkeyCenter,
       dependencies_.boundHotkeys ? dependencies_.boundHotkeys() : std::vector<HotkeyRegistration>{},
       dependencies_.shortcutRowMessages ? dependencies_.shortcutRowMessages() : std::map<std::string, std::string>{}});
}

void ShellSettingsWindow::historyChanged() {
  QQuickWindow* window = windows_ ? windows_->settingsWindow() : nullptr;
  if (window && window->isVisible()) refresh();
}

void ShellSettingsWindow::refresh() {
  std::shared_ptr<ShellRuntime> runtime = dependencies_.runtime();
  if (!runtime) return;
  if (running_) {
    again_ = true;
    return;
  }
  // Set only once a runtime is in hand; the early return above leaves no read marked as running.
  running_ = true;
  QPointer<ShellSettingsWindow> self(this);
  onWorker(
      dependencies_.onWorker,
      [runtime = std::move(runtime), diagnostics = dependencies_.diagnostics] {
        std::optional<TabrelStoreStatistics> statistics;
        try {
          statistics = runtime->statistics();
        } catch (...) {
          // The figures keep their last values.
          diagnostics->report("statistics", std::current_exception());
        }
        return statistics;
      },
      [self](const std::optional<TabrelStoreStatistics>& statistics) {
        if (!self) return;
        self->running_ = false;
        if (statistics) self->present(*statistics);
        // Clearing the flag before the call lets the next read collect its own requests. Three
        // changes during one read set it three times but cause one further read. The running flag
        // must already be false, or refresh would only set the flag again.
        if (std::exchange(self->again_, false)) self->refresh();
      });
}

void ShellSettingsWindow::present(const TabrelStoreStatistics& statistics) {
  ui::SettingsViewModel& settings = *dependencies_.settings;
  settings.updateTabrelPresentation(usagePresentation(statistics),
                                    sourceApplicationSettings(statistics, settings.snapshot().tabrel.defaultDuration));
}

}  // namespace pellary::app
