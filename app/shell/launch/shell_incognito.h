// Incognito while the application runs: its hotkey asks the integration
// service to flip it off the GUI thread and gives the same notice as a
// toggle from the command line, and the state shown follows the service
// whatever toggled it.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "app/runtime/dispatch_queue.h"
#include "app/shell/foundation/shell_diagnostics.h"
#include "core/automation/integration_service.h"
#include "core/foundation/broadcast.h"

namespace pellary::app {

class ShellIncognito : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    // The runtime's integration service; null before the runtime runs.
    std::function<std::shared_ptr<PellaryIntegrationServicing>()> service;
    std::shared_ptr<ShellDiagnostics> diagnostics;
    // The notice of a change made by toggle().
    std::function<void(bool incognito)> announce;
  };

  ShellIncognito(Dependencies dependencies, QObject* parent);
  ~ShellIncognito() override;

  // Asks the service to flip incognito, one toggle at a time; nothing
  // without a service or once stopped.
  void toggle();
  // Follows the service's state from now on, whoever changes it (a live
  // service publishes its changes; another kind is only toggled here).
  void observe();
  // Takes no further toggle or change.
  void stop();

  bool isIncognito() const { return incognito_; }

 Q_SIGNALS:
  // A toggle was answered by the service, or failed.
  void toggleFinished();
  void changed(bool incognito);

 private:
  void hold(bool incognito);

  Dependencies dependencies_;
  bool incognito_ = false;
  bool stopped_ = false;
  Subscription changes_;
  // Not the shell's worker: a toggle never waits behind a sync pass.
  std::unique_ptr<ThreadDispatchQueue> worker_;
};

}  // namespace pellary::app
