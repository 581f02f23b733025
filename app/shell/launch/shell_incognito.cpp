/*
 * Runs incognito toggles on a worker thread of its own and mirrors the service's state for the
 * GUI. Both a toggle's answer and an observed change end in hold(), the one place that stores the
 * state and emits changed(), even if the value is the same. The callbacks hold a QPointer, so an
 * answer arriving after destruction is ignored.
 */
#include "app/shell/launch/shell_incognito.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <optional>
#include <utility>

#include "app/shell/foundation/on_worker.h"

namespace pellary::app {

ShellIncognito::ShellIncognito(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {}

ShellIncognito::~ShellIncognito() {
  stop();
}

void ShellIncognito::toggle() {
  std::shared_ptr<PellaryIntegrationServicing> service = dependencies_.service();
  if (!service || stopped_) return;
  // Created at the first toggle, so a run without one starts no extra thread.
  if (!worker_) worker_ = std::make_unique<ThreadDispatchQueue>("com.norvik.pellary.incognito");
  QPointer<ShellIncognito> self(this);
  onWorker(
      *worker_,
      [service, diagnostics = dependencies_.diagnostics] {
        std::optional<bool> incognito;
        try {
          incognito = service->toggleIncognito();
        } catch (...) {
          diagnostics->report("incognito", std::current_exception());
        }
        return incognito;
      },
      [self](std::optional<bool> incognito) {
        if (!self) return;
        // A failed toggle changed nothing, so it announces nothing.
        if (incognito) {
          self->hold(*incognito);
          self->dependencies_.announce(*incognito);
        }
        Q_EMIT self->toggleFinished();
      });
}

void ShellIncognito::observe() {
  auto service = std::dynamic_pointer_cast<LivePellaryIntegrationService>(dependencies_.service());
  if (!service || stopped_) return;
  QPointer<ShellIncognito> self(this);
  // Changes come on the thread of the toggle that made them.
  auto follow = [self](bool incognito) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, incognito] {
          if (self) self->hold(incognito);
        },
        Qt::QueuedConnection);
  };
  // Subscribing before reading the current state leaves no gap in which a change could be missed;
  // at worst the same value arrives twice.
  changes_ = service->observeIncognito(follow);
  follow(service->isIncognito());
}

void ShellIncognito::stop() {
  stopped_ = true;
  // Replacing the subscription with an empty one lets go of the old one.
  changes_ = {};
}

void ShellIncognito::hold(bool incognito) {
  incognito_ = incognito;
  Q_EMIT changed(incognito);
}

}  // namespace pellary::app
