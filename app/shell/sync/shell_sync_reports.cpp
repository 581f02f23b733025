/*
 * Turns the sync stack's three callbacks into Qt signals on the application's thread. Each
 * callback copies its arguments into a closure, which onGui() queues for the event loop to emit.
 * ShellSync holds its dependencies const, so reportTo() must fill them in before they are handed
 * over.
 */
#include "app/shell/sync/shell_sync_reports.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <utility>

namespace pellary::app {
namespace {

// The stack calls from its session's and its pump's threads.
void onGui(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace

ShellSyncReports::ShellSyncReports(QObject* parent) : QObject(parent) {}

void ShellSyncReports::reportTo(ShellSync::Dependencies& sync) {
  // The closure may run after this object is destroyed; the QPointer then reads null and the
  // report is dropped.
  QPointer<ShellSyncReports> self(this);
  sync.present = [self](const SyncRuntimePresentation& presentation, std::shared_ptr<TabrelSyncSession> from) {
    onGui([self, presentation, from] {
      if (self) Q_EMIT self->presented(presentation, from);
    });
  };
  sync.presentStopped = [self](TabrelKeyStatus keyStatus) {
    onGui([self, keyStatus] {
      if (self) Q_EMIT self->stopped(keyStatus);
    });
  };
  sync.onRecoveryRequired = [self](const EncryptedCloudRecord& record) {
    onGui([self, record] {
      if (self) Q_EMIT self->recoveryRequired(record);
    });
  };
}

}  // namespace pellary::app
