// The usage figures of the settings window. They read whole indexes, so they
// are worked out when the settings window shows and on changes while it is
// open, not on every copy.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "app/shell/foundation/on_worker.h"
#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/foundation/shell_runtime.h"

namespace pellary::ui {
class SettingsViewModel;
}  // namespace pellary::ui

namespace pellary::app {

class ShellUsageFigures : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    ui::SettingsViewModel* settings = nullptr;
    // The runtime while it runs; null before and once quitting.
    std::function<std::shared_ptr<ShellRuntime>()> runtime;
    WorkerPost onWorker;
    std::shared_ptr<ShellDiagnostics> diagnostics;
  };

  ShellUsageFigures(Dependencies dependencies, QObject* parent);

  // Reads the figures on the worker and shows them; nothing without a
  // runtime. A refresh asked for while one runs follows it once.
  void refresh();
  void present(const TabrelStoreStatistics& statistics);

 private:
  Dependencies dependencies_;
  bool running_ = false;
  bool again_ = false;
};

}  // namespace pellary::app
