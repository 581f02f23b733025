#pragma once

#include <optional>
#include <string_view>

#include "core/automation/hotkey_model.h"
#include "core/foundation/export.h"

namespace pellary {

// Reads a global shortcut as a person types or stores it: the modifier
// glyphs of the settings document followed by a key ("⇧⌥Space", "⌃⌥K"), or
// Linux key names joined by "+" ("Shift+Alt+Space", "ctrl+alt+k"); both may
// be mixed and spaced ("⌃ ⌥ K"). Case and surrounding white space do not
// matter. The modifiers mean what desktop_keys.h says they mean in a global
// hotkey (Super/Meta is ⌘, Ctrl ⌃, Alt ⌥); "Command" and "Option" are read
// too. The key is any key keysymNamed knows: a character ("k", "-", "é"),
// an X key name ("Print", "KP_Add", "XF86AudioPlay", "F21"), an alias or a
// glyph ("Esc", "⏎"). Keys the stored key codes cannot name get codes of
// their own (desktop_keys.h).
//
// Nothing when the text is not exactly modifiers and one key, or when no
// modifier other than Shift is held: a global grab of a bare key (or
// Shift with one) would take that key from every application.
PELLARY_CORE_EXPORT std::optional<HotkeyCombination> parseHotkeyShortcut(std::string_view text);

}  // namespace pellary
