/*
 * Turns the choice read at each call into silence, a tray flash or the cycle display.
 */
#include "app/shell/windows/shell_choice_confirmation.h"

#include <utility>

namespace pellary::app {

ShellChoiceConfirmation::ShellChoiceConfirmation(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

void ShellChoiceConfirmation::confirm(const Clip& entry) {
  switch (dependencies_.choice()) {
    case ClipboardConfirmation::none:
      return;
    case ClipboardConfirmation::trayFlash:
      // An unset callback counts like one that returns false: both fall to the display call below.
      if (dependencies_.flashTrayIcon && dependencies_.flashTrayIcon()) return;
      break;
    case ClipboardConfirmation::headsUpDisplay:
      break;
  }
  dependencies_.display->showConfirmation(entry);
}

}  // namespace pellary::app
