// What each press of a global hotkey does (shell_hotkey_handling.h reads
// them), and the confirmation of a chosen entry.
#include "app/shell/launch/pellary_app_delegate.h"
#include "app/shell/tray/tabrel_tray_controller.h"
#include "core/automation/hotkey_bindings.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {

// Turns a press of a global hotkey into a call on the search toggle, incognito or the cycle
// display, and confirms a chosen entry in the way the settings name. Both methods return at once
// when terminated_ is set, so a late press reaches none of the parts.
void PellaryAppDelegate::confirmChoice(const Clip& entry) {
  if (terminated_) return;
  switch (settingsModel_->snapshot().general.confirmation) {
    case ClipboardConfirmation::none:
      return;
    case ClipboardConfirmation::trayFlash:
      // With no tray controller, or when flashIcon answers false, the switch is left and the cycle
      // display confirms instead.
      if (trayController_ && trayController_->flashIcon()) return;
      break;
    case ClipboardConfirmation::headsUpDisplay:
      break;
  }
  cycleDisplay_->showConfirmation(entry);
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
      cycleDisplay_->cycle(ClipboardCycleDirection::older);
      return;
    case HotkeyAction::cycleNewer:
      cycleDisplay_->cycle(ClipboardCycleDirection::newer);
      return;
  }
}

}  // namespace pellary::app
