// Keeps the running application in line with the settings: every change of
// the snapshot leads to one application of the then current snapshot
// (changes within one event-loop turn share it). What needs no runtime is
// applied at once; the runtime's part (ingestion, retention, sync) runs on
// the shell's worker, where a newer application stops an older one at its
// next check. Also the settings window's actions: rebuilding sync from the
// start, and those over the running history once it runs.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/shell/foundation/on_worker.h"
#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/foundation/shell_runtime.h"
#include "core/settings/settings_capabilities.h"
#include "core/settings/settings_snapshot.h"

namespace pellary::ui {
class SettingsViewModel;
}  // namespace pellary::ui

namespace pellary::app {

class ShellSettingsApplication : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    ui::SettingsViewModel* settings = nullptr;
    // The runtime while it runs; null before.
    std::function<std::shared_ptr<ShellRuntime>()> runtime;
    // On the worker, after ingestion and retention: sync for the settings.
    std::function<void(ShellRuntime&, const SettingsSnapshot&)> applySync;
    // Rebuilds the sync stack for the settings window.
    std::function<void(SettingsActionCompletion)> rebuildSync;
    WorkerPost onWorker;
    std::shared_ptr<ShellDiagnostics> diagnostics;
  };

  // Installs the settings window's actions that need no runtime.
  ShellSettingsApplication(Dependencies dependencies, QObject* parent);

  // From now on, a snapshot change leads to an application; once.
  void observe();
  // Applies the whole snapshot; nothing once stopped.
  void apply();
  // The settings window's actions, now with those over `runtime` (held weakly).
  void installRuntimeCapabilities(const std::shared_ptr<ShellRuntime>& runtime);
  // Quitting: an application under way stops at its next check, and none follows.
  void stop();

  // Raised by every application and by stop(); a worker task whose number is
  // no longer the latest stops at its next check.
  const std::shared_ptr<std::atomic<std::uint64_t>>& generation() const { return generation_; }

 Q_SIGNALS:
  // An application begins: what follows the snapshot on the GUI thread, with
  // or without a runtime, follows it now.
  void applying();
  // The runtime's part of an application ran to its end (not superseded).
  void applied();

 private:
  // Every action the settings window may ask for; those over the history
  // only with a runtime.
  SettingsCapabilities capabilities(const std::shared_ptr<ShellRuntime>& runtime);
  void addHistoryActions(SettingsCapabilities& capabilities, const std::shared_ptr<ShellRuntime>& runtime);

  Dependencies dependencies_;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  bool observing_ = false;
  bool pending_ = false;
  bool stopped_ = false;
};

}  // namespace pellary::app
