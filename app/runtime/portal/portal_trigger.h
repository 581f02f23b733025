#pragma once

#include <QString>
#include <optional>

#include "core/automation/hotkey_model.h"

namespace pellary::app {

// A stored combination in the trigger form of the desktop portal's shortcuts
// ("CTRL+ALT+space", "SHIFT+LOGO+F5"): the modifiers as desktop_keys.h says
// what each is in a global hotkey, then the key's keysym name. Nothing when
// the key code names no keysym or the mask holds other bits.
std::optional<QString> portalTrigger(const HotkeyCombination& combination);

}  // namespace pellary::app
