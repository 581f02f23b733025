// The settings window as the application shows it, with its usage figures.
// The figures read whole indexes, so they are worked out when the window
// shows and on changes while it is open, not on every copy.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/shell/foundation/on_worker.h"
#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/foundation/shell_runtime.h"
#include "app/shell/windows/shell_windows.h"
#include "core/automation/hotkey_center.h"
#include "core/snippets/snippet_library.h"

namespace pellary::ui {
class SettingsViewModel;
}  // namespace pellary::ui

namespace pellary::app {

class ShellSettingsWindow : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    ui::SettingsViewModel* settings = nullptr;
    std::shared_ptr<StaticSnippetLibrary> snippetLibrary;
    // Null: the shortcut rows register nothing (tests).
    std::shared_ptr<HotkeyRegistering> hotkeyCenter;
    // The hotkeys registered at launch that hold, which the window's shortcut
    // rows take over.
    std::function<std::vector<HotkeyRegistration>()> boundHotkeys;
    ShellWindows* windows = nullptr;
    // Whether the window is made (false for tests without a display).
    bool showsWindows = true;
    // The runtime while it runs; null before and once quitting.
    std::function<std::shared_ptr<ShellRuntime>()> runtime;
    WorkerPost onWorker;
    std::shared_ptr<ShellDiagnostics> diagnostics;
    // What the desktop says of each shortcut row (by row id); none when absent.
    std::function<std::map<std::string, std::string>()> shortcutRowMessages;
  };

  ShellSettingsWindow(Dependencies dependencies, QObject* parent);

  // Shows the window raised, with the figures brought up to date.
  void show();
  // The history changed: the figures follow while the window is open.
  void historyChanged();

 private:
  // Reads the figures on the worker and shows them; nothing without a
  // runtime. A refresh asked for while one runs follows it once.
  void refresh();
  void present(const TabrelStoreStatistics& statistics);

  Dependencies dependencies_;
  QPointer<ShellWindows> windows_;
  bool running_ = false;
  bool again_ = false;
};

}  // namespace pellary::app
