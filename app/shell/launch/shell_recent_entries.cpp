#include "app/shell/launch/shell_recent_entries.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <optional>
#include <utility>

#include "core/foundation/mutex.h"

namespace pellary::app {
namespace {

// The newest recent list not yet taken by the GUI thread. While the store
// saves a backlog, lists come faster than the GUI thread takes them; each
// holds whole texts, so a newer one replaces the one waiting instead of
// queueing behind it.
class NewestList {
 public:
  // True when nothing was waiting: the caller schedules a take().
  bool put(std::vector<Clip> clips) {
    MutexLock lock(mutex_);
    const bool wasEmpty = !list_;
    list_ = std::move(clips);
    return wasEmpty;
  }
  std::optional<std::vector<Clip>> take() {
    MutexLock lock(mutex_);
    return std::exchange(list_, std::nullopt);
  }

 private:
  Mutex mutex_;
  std::optional<std::vector<Clip>> list_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace

ShellRecentEntries::ShellRecentEntries(std::shared_ptr<ShellDiagnostics> diagnostics, QObject* parent)
    : QObject(parent), diagnostics_(std::move(diagnostics)) {}

void ShellRecentEntries::observe(ShellRuntime& runtime) {
  observation_ = {};
  if (stopped_) return;
  QPointer<ShellRecentEntries> self(this);
  observation_ = runtime.observeRecent(
      limit,
      [self, latest = std::make_shared<NewestList>()](const std::vector<Clip>& clips) {
        if (!latest->put(clips)) return;  // the delivery on its way takes this list
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, latest] {
              std::optional<std::vector<Clip>> newest = latest->take();
              if (self && newest) self->receive(std::move(*newest));
            },
            Qt::QueuedConnection);
      },
      [diagnostics = diagnostics_](std::exception_ptr error) {
        if (error) diagnostics->report("observation", error);
      });
}

void ShellRecentEntries::stop() {
  stopped_ = true;
  observation_ = {};
}

void ShellRecentEntries::receive(std::vector<Clip> clips) {
  if (stopped_) return;
  clips_ = std::move(clips);
  Q_EMIT changed();
}

}  // namespace pellary::app
