/*
 * Builds the capture runtime on the worker and turns the outcome into a state, a signal and a
 * problem window. start() posts the build; the result comes back as started() or goes through
 * fail(), which reports it, stores the failed state and shows it. A runtime counts as in place
 * only after adopt(), because start() and startNewHistory() test runtime_; running() changes just
 * the state and the window. startNewHistory() runs its own worker step first and then re-enters
 * start().
 */
#include "app/shell/launch/shell_runtime_start.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <string_view>
#include <utility>

#include "app/runtime/capture_diagnostics.h"
#include "app/shell/foundation/pellary_application_error.h"

namespace pellary::app {
namespace {

constexpr std::string_view messagePrefix = "Pellary: ";

// Strips the prefix only at the very start: "Pellary: stopped" becomes "stopped", while a later
// occurrence stays.
std::string withoutPrefix(std::string message) {
  if (message.rfind(messagePrefix, 0) == 0) message.erase(0, messagePrefix.size());
  return message;
}

}  // namespace

// windows_ reads the member, as the parameter has been moved from by then; dependencies_ must stay
// declared before it.
ShellRuntimeStart::ShellRuntimeStart(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)), windows_(dependencies_.windows) {}

// Equality covers the message and the damaged flag too, so a second failure with another text
// still signals. The state is stored before the signal, so slots read the new one.
void ShellRuntimeStart::setState(RuntimeStartState state) {
  if (state_ == state) return;
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

void ShellRuntimeStart::start() {
  if (stopped_ || runtime_ || state_.phase == RuntimeStartPhase::starting) return;
  setState({RuntimeStartPhase::starting, {}});
  if (windows_) windows_->setProblemBusy(true);
  // Read before posting, so the worker builds from its own copy of the settings.
  const SettingsSnapshot snapshot = dependencies_.settings();
  QPointer<ShellRuntimeStart> self(this);
  // Carries either outcome back as a value; a null runtime means failure.
  struct Started {
    std::shared_ptr<ShellRuntime> runtime;
    std::string failure;
    bool historyDamaged = false;
  };
  // The work captures copies of the functions, not this object, which may be destroyed before the
  // worker gets to it.
  onWorker(
      dependencies_.onWorker,
      [snapshot, start = dependencies_.startRuntime, message = dependencies_.startFailureMessage,
       damaged = dependencies_.isDamagedHistory] {
        Started started;
        try {
          // An absent start function takes the same failure path as a start that throws.
          if (!start) throw PellaryApplicationError(PellaryApplicationErrorCode::runtimeUnavailable);
          started.runtime = start(snapshot);
        } catch (...) {
          started.failure = message(std::current_exception());
          started.historyDamaged = damaged(std::current_exception());
        }
        return started;
      },
      [self](Started started) {
        if (!self) return;
        if (started.runtime) {
          Q_EMIT self->started(std::move(started.runtime));
        } else {
          self->fail(started.failure, started.historyDamaged);
        }
      });
}

void ShellRuntimeStart::running() {
  setState({RuntimeStartPhase::running, {}});
  if (windows_) windows_->hideProblem();
}

// The state is set before showProblem(), which takes its text and flag from it.
void ShellRuntimeStart::fail(const std::string& message, bool historyDamaged) {
  dependencies_.diagnostics->report("runtime", "start failed", message);
  dependencies_.diagnostics->flush();
  setState({RuntimeStartPhase::failed, message, historyDamaged});
  showProblem();
}

void ShellRuntimeStart::adopt(std::shared_ptr<ShellRuntime> runtime) {
  runtime_ = std::move(runtime);
  QPointer<ShellRuntimeStart> self(this);
  captureDiagnostics_ = runtime_->observeCaptureDiagnostics(
      [self, diagnostics = dependencies_.diagnostics](const CaptureDiagnostic& diagnostic) {
        // On the capture worker: the channel is thread-safe; only an ending goes to the GUI thread.
        if (diagnostic.reason == CaptureFailureReason::storeDeleted) {
          // Posted to the application object and ahead of the self check, so the program ends even
          // when this object is gone.
          QMetaObject::invokeMethod(
              QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        }
        if (diagnostic.reason == CaptureFailureReason::databaseDamaged) {
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [self] {
                if (self) self->historyDamagedWhileRunning();
              },
              Qt::QueuedConnection);
        }
        if (!self) return;
        // The text is asked for a count of 1 because the real count is passed separately.
        diagnostics->report("capture", std::string(rawValue(diagnostic.reason)),
                            withoutPrefix(CaptureDiagnosticsLog::message(diagnostic.reason, 1)), diagnostic.count);
      });
}

void ShellRuntimeStart::historyDamagedWhileRunning() {
  if (stopped_) return;
  // The line on stderr came with the diagnostic; this is the window's word.
  setState({RuntimeStartPhase::failed,
            withoutPrefix(CaptureDiagnosticsLog::message(CaptureFailureReason::databaseDamaged, 1)), false});
  showProblem();
}

void ShellRuntimeStart::startNewHistory() {
  if (stopped_ || runtime_ || !state_.historyDamaged) return;
  // This also clears historyDamaged, so a repeated request is refused while the first is under
  // way.
  setState({RuntimeStartPhase::starting, {}});
  if (windows_) windows_->setProblemBusy(true);
  QPointer<ShellRuntimeStart> self(this);
  onWorker(
      dependencies_.onWorker,
      [setAside = dependencies_.setDamagedHistoryAside] {
        // Empty means success; a caught error always leaves text here.
        std::string failure;
        try {
          setAside();
        } catch (const std::exception& error) {
          failure = std::string("Pellary could not set the damaged history aside: ") + error.what() +
                    ". Nothing was changed. Check that the history folder can be written and try again.";
        }
        return failure;
      },
      [self](const std::string& failure) {
        if (!self) return;
        if (!failure.empty()) {
          // Passing true keeps historyDamaged set, so setting aside can be tried again.
          self->fail(failure, true);
          return;
        }
        self->dependencies_.diagnostics->report(
            "history", "set aside", "the damaged history was set aside under a dated name; a new history begins");
        // Back to "not started", so that the start below is not refused.
        self->setState({});
        self->start();
      });
}

// Leaves the capture diagnostics subscribed and does not cancel work already posted.
void ShellRuntimeStart::stop() {
  stopped_ = true;
}

void ShellRuntimeStart::showProblem() {
  if (!dependencies_.showsWindows || !windows_) return;
  // With a runtime in place a new start is no remedy: only quitting is.
  windows_->showProblem({state_.failureMessage, state_.historyDamaged, !runtime_});
}

}  // namespace pellary::app
