// What the sync stack reports, brought to the GUI thread as signals: the
// stack is made before the parts that follow its reports (the settings'
// Sync page, the linking to a cloud tabrel), which connect once they exist.
#pragma once

#include <QObject>
#include <memory>

#include "app/shell/sync/shell_sync.h"
#include "core/settings/settings_presentation.h"
#include "core/sync/cloud_record.h"

namespace pellary::app {

class ShellSyncReports : public QObject {
  Q_OBJECT

 public:
  explicit ShellSyncReports(QObject* parent);

  // Points the stack's callbacks at these signals.
  void reportTo(ShellSync::Dependencies& sync);

 Q_SIGNALS:
  // A new presentation from the status of `from`, which may have been
  // replaced meanwhile.
  void presented(const SyncRuntimePresentation& presentation, const std::shared_ptr<TabrelSyncSession>& from);
  // Sync went off: the presentation shows stopped with this key status.
  void stopped(TabrelKeyStatus keyStatus);
  // A record sealed under another key arrived.
  void recoveryRequired(const EncryptedCloudRecord& record);
};

}  // namespace pellary::app
