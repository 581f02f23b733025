// What the user sees after choosing an entry from the search panel or the
// tray window, as the settings choose: the tray icon flashes, the cycle
// display says "Copied", or nothing shows. With no tray icon to flash, the
// display says it instead, so a choice is never confirmed by nothing unless
// the user asked for that.
#pragma once

#include <functional>

#include "app/shell/windows/shell_cycle_display.h"
#include "core/clip/clip.h"
#include "core/settings/settings_enums.h"

namespace pellary::app {

class ShellChoiceConfirmation {
 public:
  struct Dependencies {
    // The confirmation the settings choose now.
    std::function<ClipboardConfirmation()> choice;
    // Flashes the tray icon; false when there is none to flash.
    std::function<bool()> flashTrayIcon;
    ShellCycleDisplay* display = nullptr;
  };

  explicit ShellChoiceConfirmation(Dependencies dependencies);

  // `entry` went to the clipboard.
  void confirm(const Clip& entry);

 private:
  Dependencies dependencies_;
};

}  // namespace pellary::app
