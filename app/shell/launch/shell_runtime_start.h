// The capture runtime's start and what can stop it: one start at a time on
// the shell's worker; the state the tray window and the problem window
// show; a failed start with a way to try again or, for a damaged history,
// to set it aside and begin a new one; and, once the runtime runs, its
// capture diagnostics (a deleted store ends the program, a damaged one
// stops capturing and says so).
#pragma once

#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/foundation/on_worker.h"
#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/foundation/shell_runtime.h"
#include "app/shell/windows/shell_windows.h"
#include "core/foundation/broadcast.h"
#include "core/settings/settings_snapshot.h"

namespace pellary::app {

// Where the capture runtime is: not started, starting (one start at a time),
// running (for the rest of the process), or failed with what to tell the user.
enum class RuntimeStartPhase { notStarted, starting, running, failed };

struct RuntimeStartState {
  RuntimeStartPhase phase = RuntimeStartPhase::notStarted;
  std::string failureMessage;  // only when failed
  // Failed because the history database is damaged: a new history may be begun.
  bool historyDamaged = false;

  bool operator==(const RuntimeStartState&) const = default;
};

class ShellRuntimeStart : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    // Builds the runtime over the settings and starts capturing; blocking,
    // throws what the start throws.
    std::function<std::shared_ptr<ShellRuntime>(const SettingsSnapshot&)> startRuntime;
    // What a failed start tells the user, and whether it found the history damaged.
    std::function<std::string(std::exception_ptr)> startFailureMessage;
    std::function<bool(std::exception_ptr)> isDamagedHistory;
    // Sets the damaged history aside (blocking); throws what stops it.
    std::function<void()> setDamagedHistoryAside;
    std::function<SettingsSnapshot()> settings;
    WorkerPost onWorker;
    std::shared_ptr<ShellDiagnostics> diagnostics;
    ShellWindows* windows = nullptr;
    // Whether the problem window is shown (false for tests without a display).
    bool showsWindows = true;
  };

  ShellRuntimeStart(Dependencies dependencies, QObject* parent);

  // Starts the runtime unless one runs, a start is under way, or stopped.
  void start();
  // "Start a new history" in the problem window: the damaged database is
  // set aside under a dated name, then the runtime starts over an empty one.
  void startNewHistory();
  // The started runtime is the application's: the state says so, and the
  // problem window goes.
  void running();
  // The started runtime becomes the application's: kept for the rest of the
  // process, no start after it, and its capture diagnostics followed until
  // this is destroyed, so that what quitting stops is still reported.
  void adopt(std::shared_ptr<ShellRuntime> runtime);
  // Quitting: no start any more.
  void stop();

  const RuntimeStartState& state() const { return state_; }
  // Null until adopted.
  const std::shared_ptr<ShellRuntime>& runtime() const { return runtime_; }

 Q_SIGNALS:
  void stateChanged();
  // A runtime started, on the GUI thread; adopt() makes it the application's.
  void started(std::shared_ptr<ShellRuntime> runtime);

 private:
  void setState(RuntimeStartState state);
  void fail(const std::string& message, bool historyDamaged);
  // The running store found a damaged page: capturing has stopped.
  void historyDamagedWhileRunning();
  void showProblem();

  Dependencies dependencies_;
  QPointer<ShellWindows> windows_;
  RuntimeStartState state_;
  bool stopped_ = false;
  std::shared_ptr<ShellRuntime> runtime_;
  // Declared after the runtime: it ends first.
  Subscription captureDiagnostics_;
};

}  // namespace pellary::app
