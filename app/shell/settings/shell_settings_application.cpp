/*
 * Applies settings snapshots to the running program and supplies the actions of the settings
 * window. A snapshot change queues one apply() on the event loop, which announces itself, takes a
 * snapshot and a new generation number, and posts the runtime's part to the worker. The worker
 * compares its number with the shared counter between steps and gives up when the counter has
 * moved on. The actions are installed twice: without a runtime at construction, and again with the
 * history actions once a runtime exists.
 */
#include "app/shell/settings/shell_settings_application.h"

#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <utility>

#include "app/shell/foundation/pellary_application_error.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {

ShellSettingsApplication::ShellSettingsApplication(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
  dependencies_.settings->installCapabilities(capabilities(nullptr));
}

// The pending flag merges changes: three changes before the event loop gets to the queued call
// lead to one apply(), which reads the snapshot as it is by then.
void ShellSettingsApplication::observe() {
  if (observing_) return;
  observing_ = true;
  connect(dependencies_.settings, &ui::SettingsViewModel::snapshotChanged, this, [this] {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before applying, so a change made during apply() queues another round instead
          // of being lost.
          pending_ = false;
          apply();
        },
        Qt::QueuedConnection);
  });
}

void ShellSettingsApplication::stop() {
  stopped_ = true;
  // Raising the counter makes a worker task already under way see itself as superseded; the flag
  // alone would only prevent new ones.
  generation_->fetch_add(1);
}

void ShellSettingsApplication::apply() {
  if (stopped_) return;
  // Emitted before the runtime is looked up, so listeners follow the settings even when there is
  // no runtime yet.
  Q_EMIT applying();
  std::shared_ptr<ShellRuntime> runtime = dependencies_.runtime();
  if (!runtime) return;

  const SettingsSnapshot snapshot = dependencies_.settings->snapshot();
  // fetch_add returns the old value, hence the plus one: from 4, this application gets 5 and the
  // counter holds 5. The next one raises it to 6, and this one then stops at its next check.
  const std::uint64_t generation = generation_->fetch_add(1) + 1;
  QPointer<ShellSettingsApplication> self(this);
  // The worker is serial: an application starts once the one before it has
  // ended, and stops at each check when a newer one has come.
  onWorker(
      dependencies_.onWorker,
      [self, runtime = std::move(runtime), snapshot, generation, latest = generation_,
       diagnostics = dependencies_.diagnostics, applySync = dependencies_.applySync] {
        auto superseded = [&] { return latest->load() != generation; };
        if (superseded()) return false;
        try {
          runtime->applyCaptureSettings(snapshot);
        } catch (...) {
          diagnostics->report("settings", std::current_exception());
        }
        // A failure in the capture settings has only been reported, so retention is still applied
        // unless something newer has come.
        if (superseded()) return false;
        try {
          runtime->applyRetentionSettings(snapshot, false);
        } catch (...) {
          // The previous rules stay; the next application tries again.
          diagnostics->report("retention", std::current_exception());
        }
        if (superseded() || !self) return false;
        applySync(*runtime, snapshot);
        return true;
      },
      [self](bool applied) {
        // The result of the worker's part: false when it was superseded, so applied() is emitted
        // only for an application that reached its end.
        if (applied && self) Q_EMIT self->applied();
      });
}

void ShellSettingsApplication::installRuntimeCapabilities(const std::shared_ptr<ShellRuntime>& running) {
  if (!running) return;
  dependencies_.settings->installCapabilities(capabilities(running));
}

// The actions capture a QPointer, since the settings model keeps them and may call them after this
// object is gone; they then complete with an error instead.
SettingsCapabilities ShellSettingsApplication::capabilities(const std::shared_ptr<ShellRuntime>& running) {
  QPointer<ShellSettingsApplication> self(this);
  SettingsCapabilities capabilities;
  capabilities.rebuildSync = [self](SettingsActionCompletion done) {
    if (!self) {
      done(std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::syncUnavailable)));
      return;
    }
    self->dependencies_.rebuildSync(std::move(done));
  };
  if (running) addHistoryActions(capabilities, running);
  return capabilities;
}

void ShellSettingsApplication::addHistoryActions(SettingsCapabilities& capabilities,
                                                 const std::shared_ptr<ShellRuntime>& running) {
  QPointer<ShellSettingsApplication> self(this);
  // Held weakly so that the installed actions do not keep the runtime alive after the shell has
  // let go of it.
  const std::weak_ptr<ShellRuntime> weakRuntime = running;
  // Runs the work on the worker and reports through done there: null on success, the caught
  // exception otherwise. The completion must therefore cope with being called off the GUI thread.
  auto onWorkerOrFail = [self](SettingsActionCompletion done, std::function<void()> work) {
    if (!self) {
      done(std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::runtimeUnavailable)));
      return;
    }
    self->dependencies_.onWorker([work = std::move(work), done = std::move(done)] {
      try {
        work();
        done(nullptr);
      } catch (...) {
        done(std::current_exception());
      }
    });
  };
  capabilities.previewRetention = [self, weakRuntime](const TabrelSettingsState& proposed,
                                                      RetentionPreviewCompletion done) {
    const auto runtime = weakRuntime.lock();
    if (!self || !runtime) {
      done(std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::runtimeUnavailable)));
      return;
    }
    // The privacy settings are copied before the task is posted, so the preview uses those in
    // force when it was asked for. The task holds the runtime strongly until it has finished.
    self->dependencies_.onWorker([runtime, proposed, privacy = self->dependencies_.settings->snapshot().privacy, done] {
      try {
        done(runtime->previewRetention(proposed, privacy));
      } catch (...) {
        done(std::current_exception());
      }
    });
  };
  capabilities.applyRetention = [self, weakRuntime, onWorkerOrFail](SettingsActionCompletion done) {
    const auto runtime = weakRuntime.lock();
    // Without pending history settings there is nothing to confirm, and the action ends with the
    // same error as a missing runtime.
    if (!self || !runtime || !self->dependencies_.settings->pendingTabrelSettings()) {
      done(std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::runtimeUnavailable)));
      return;
    }
    SettingsSnapshot settings = self->dependencies_.settings->snapshot();
    // The pending history settings replace those of the current snapshot, while everything else
    // stays as it is. The call passes true where the routine application in apply() passes false.
    settings.tabrel = *self->dependencies_.settings->pendingTabrelSettings();
    onWorkerOrFail(std::move(done), [runtime, settings] { runtime->applyRetentionSettings(settings, true); });
  };
  capabilities.compressTabrel = [weakRuntime, onWorkerOrFail](SettingsActionCompletion done) {
    const auto runtime = weakRuntime.lock();
    onWorkerOrFail(std::move(done), [runtime] { runtime->compressTabrel(); });
  };
  capabilities.deleteTabrel = [weakRuntime, onWorkerOrFail](SettingsActionCompletion done) {
    const auto runtime = weakRuntime.lock();
    onWorkerOrFail(std::move(done), [runtime] { runtime->deleteTabrel(); });
  };
}

}  // namespace pellary::app
