// What each press of a global hotkey does (shell_hotkey_handling.h reads
// them), and the clipboard display that answers some of them.
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <utility>

#include "app/shell/launch/pellary_app_delegate.h"
#include "app/shell/tray/tabrel_tray_controller.h"
#include "app/shell/windows/clipboard_cycle_hud_controller.h"
#include "core/automation/hotkey_bindings.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {

void PellaryAppDelegate::buildClipboardCycleHUD() {
  if (clipboardCycleHUDController_) return;
  clipboardCycleHUDController_ = new ClipboardCycleHUDController(
      dependencies_.showsWindows ? std::function<QQmlEngine*()>([windows = QPointer<ShellWindows>(windows_)] {
        return windows ? &windows->engine() : nullptr;
      })
                                 : nullptr,
      this);
}

QString PellaryAppDelegate::cycleDisplayContent(const Clip& entry) const {
  const GeneralSettingsState& general = settingsModel_->snapshot().general;
  // The toggle is in effect only where the settings enable it.
  const bool on = general.showClipboardPreviewInHUD && general.confirmation == ClipboardConfirmation::headsUpDisplay;
  return on ? ClipboardCycleHUDController::contentText(entry) : QString();
}

void PellaryAppDelegate::confirmChoice(const Clip& entry) {
  if (terminated_) return;
  switch (settingsModel_->snapshot().general.confirmation) {
    case ClipboardConfirmation::none:
      return;
    case ClipboardConfirmation::trayFlash:
      if (trayController_ && trayController_->flashIcon()) return;
      break;
    case ClipboardConfirmation::headsUpDisplay:
      break;
  }
  buildClipboardCycleHUD();
  clipboardCycleHUDController_->showConfirmation(cycleDisplayContent(entry));
}

void PellaryAppDelegate::handleHotkeyAction(HotkeyAction action, std::uint32_t time) {
  if (terminated_) return;
  switch (action) {
    case HotkeyAction::toggleSearch:
      requestSearchToggle(time);
      return;
    case HotkeyAction::toggleIncognito:
      incognito_->toggle();
      return;
    case HotkeyAction::cycleOlder:
      cycleClipboard(ClipboardCycleDirection::older);
      return;
    case HotkeyAction::cycleNewer:
      cycleClipboard(ClipboardCycleDirection::newer);
      return;
  }
}

void PellaryAppDelegate::cycleClipboard(ClipboardCycleDirection direction) {
  if (!runtime_ || terminated_) return;
  std::shared_ptr<ClipboardWriting> writer = runtime_->clipboardWriter();
  std::shared_ptr<ClipStore> store = runtime_->store();
  if (!writer || !store) return;
  QPointer<PellaryAppDelegate> self(this);
  clipboardCycleController_->selectLater(
      direction, std::move(store),
      [self, writer, diagnostics = diagnostics_](std::optional<ClipboardCycleStep> step, std::exception_ptr failure) {
        if (failure) {
          diagnostics->report("cycle", failure);
          return;
        }
        if (!step) return;
        // The write goes where the clipboard lives; queued calls keep the steps' order.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, writer, step = std::move(*step), diagnostics] {
              if (!self || self->terminated_) return;
              try {
                writer->write(step.payload, ClipboardWriteMode::complete);
              } catch (...) {
                diagnostics->report("cycle", std::current_exception());
                return;
              }
              if (self->clipboardCycleHUDController_) {
                self->clipboardCycleHUDController_->show(step.position.position, step.position.count,
                                                         self->cycleDisplayContent(step.payload.clip));
              }
            },
            Qt::QueuedConnection);
      });
}

}  // namespace pellary::app
