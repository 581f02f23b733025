/*
 * Steps the clipboard through stored entries and shows the result. A step passes from the
 * selection to a queued call on the application's thread, which writes the entry and only then
 * updates the display. Chosen entries skip that path and go straight to the display, with the same
 * rule deciding whether their content appears.
 */
#include "app/shell/windows/shell_cycle_display.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <optional>
#include <utility>

namespace pellary::app {

ShellCycleDisplay::ShellCycleDisplay(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::move(dependencies)),
      hud_(new ClipboardCycleHUDController(dependencies_.engine, this)) {}

QString ShellCycleDisplay::content(const Clip& entry) const {
  const GeneralSettingsState general = dependencies_.general();
  // Both settings must agree. With trayFlash chosen, a confirmation that falls back to the display
  // gets an empty string here, even with the preview on.
  const bool on = general.showClipboardPreviewInHUD && general.confirmation == ClipboardConfirmation::headsUpDisplay;
  return on ? ClipboardCycleHUDController::contentText(entry) : QString();
}

void ShellCycleDisplay::showConfirmation(const Clip& entry) {
  hud_->showConfirmation(content(entry));
}

void ShellCycleDisplay::cycle(ClipboardCycleDirection direction) {
  std::shared_ptr<ShellRuntime> runtime = dependencies_.runtime();
  if (!runtime) return;
  std::shared_ptr<ClipboardWriting> writer = runtime->clipboardWriter();
  std::shared_ptr<ClipStore> store = runtime->store();
  if (!writer || !store) return;
  // The selection can finish after this object is gone; the pointer then reads null.
  QPointer<ShellCycleDisplay> self(this);
  controller_.selectLater(direction, std::move(store),
                          [self, writer, diagnostics = dependencies_.diagnostics](
                              std::optional<ClipboardCycleStep> step, std::exception_ptr failure) {
                            if (failure) {
                              diagnostics->report("cycle", failure);
                              return;
                            }
                            if (!step) return;
                            // The write goes where the clipboard lives; queued calls keep the steps' order.
                            QMetaObject::invokeMethod(
                                QCoreApplication::instance(),
                                [self, writer, step = std::move(*step), diagnostics] {
                                  // Asked again because the runtime may have ended since the
                                  // selection; the clipboard is then left as it was.
                                  if (!self || !self->dependencies_.runtime()) return;
                                  try {
                                    writer->write(step.payload, ClipboardWriteMode::complete);
                                  } catch (...) {
                                    diagnostics->report("cycle", std::current_exception());
                                    // Leaves before the display update, so no position is shown
                                    // for an entry whose write threw.
                                    return;
                                  }
                                  self->hud_->show(step.position.position, step.position.count,
                                                   self->content(step.payload.clip));
                                },
                                Qt::QueuedConnection);
                          });
}

}  // namespace pellary::app
