// The newest entries of the history, as the tray window and the search
// panel list them: observed from the running store and taken on the GUI
// thread.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/foundation/shell_runtime.h"
#include "core/clip/clip.h"
#include "core/foundation/broadcast.h"

namespace pellary::app {

class ShellRecentEntries : public QObject {
  Q_OBJECT

 public:
  static constexpr std::int64_t limit = 200;

  ShellRecentEntries(std::shared_ptr<ShellDiagnostics> diagnostics, QObject* parent);

  // Follows `runtime`'s newest entries from now on, in place of any before.
  void observe(ShellRuntime& runtime);
  // Takes no further list.
  void stop();

  // The newest first; empty before the first list.
  const std::vector<Clip>& clips() const { return clips_; }

 Q_SIGNALS:
  void changed();

 private:
  void receive(std::vector<Clip> clips);

  std::shared_ptr<ShellDiagnostics> diagnostics_;
  std::vector<Clip> clips_;
  bool stopped_ = false;
  Subscription observation_;
};

}  // namespace pellary::app
