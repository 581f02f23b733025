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
// matter. ⌘/Super/Meta is command, ⇧/Shift shift, ⌥/Alt/Option option and
// ⌃/Ctrl/Control control. Keys are every key of a desktop keyboard that is
// no modifier: a letter, a digit, a punctuation key ("-" or "Minus"), F1 to
// F20, Space, Return (Enter, ⏎, ↩), Tab (⇥), Escape (Esc, ⎋), Backspace (⌫),
// Delete (⌦), Insert, Home, End, Page Up, Page Down, the arrows (Left, ←, …)
// and the keypad ("KP_1", "KP_Add", "KP_Enter"; X key names may keep their
// underscores).
//
// Nothing when the text is not exactly modifiers and one key, or when no
// modifier other than Shift is held: a global grab of a bare key (or
// Shift with one) would take that key from every application.
PELLARY_CORE_EXPORT std::optional<HotkeyCombination> parseHotkeyShortcut(std::string_view text);

}  // namespace pellary
