#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/automation/desktop_keys.h"
#include "core/foundation/enum_traits.h"
#include "ui/foundation/export.h"

// Shortcuts are stored with the glyphs of the settings document ("⇧⌥Space");
// a person on Linux reads key names ("Shift+Alt+Space"). This is the one
// table that turns the first into the second, for every view.
namespace pellary::ui {

// Where a shortcut acts: a global hotkey, or inside the program's own
// windows (the two columns of storedModifierMeanings).
enum class KeyNameContext { globalHotkey, window };

struct KeyGlyphName {
  char16_t glyph;
  std::string_view globalHotkeyName;
  std::string_view windowName;
};

// A stored modifier's names, as desktop_keys.h says what it is here.
constexpr KeyGlyphName modifierGlyphName(char16_t glyph, std::uint32_t stored) {
  for (const StoredModifierMeaning& meaning : storedModifierMeanings) {
    if (meaning.stored == stored) {
      return {glyph, desktopModifierName(meaning.globalHotkey), desktopModifierName(meaning.panel)};
    }
  }
  return {glyph, {}, {}};
}

inline constexpr std::array<KeyGlyphName, 10> keyGlyphNames{{
    modifierGlyphName(u'\u2318', hotkey_modifiers::command),  // ⌘
    modifierGlyphName(u'\u21E7', hotkey_modifiers::shift),    // ⇧
    modifierGlyphName(u'\u2325', hotkey_modifiers::option),   // ⌥
    modifierGlyphName(u'\u2303', hotkey_modifiers::control),  // ⌃
    {u'\u21EA', "Caps Lock", "Caps Lock"},                    // ⇪
    {u'\u23CE', "Enter", "Enter"},                            // ⏎
    {u'\u21A9', "Enter", "Enter"},                            // ↩
    {u'\u238B', "Esc", "Esc"},                                // ⎋
    {u'\u232B', "Backspace", "Backspace"},                    // ⌫
    {u'\u2326', "Delete", "Delete"},                          // ⌦
}};

// One keycap's text for display: each glyph becomes its key name, joined to
// the key it modifies with "+" ("⌘" → "Ctrl", "⌘1…⌘9" → "Ctrl+1…Ctrl+9");
// all other text is unchanged.
PELLARY_UI_EXPORT QString keyDisplayText(QStringView keycapText, KeyNameContext context);

// The keycaps of a stored shortcut, split as a keycap row splits them, each
// for display.
PELLARY_UI_EXPORT QStringList keyDisplayTexts(QStringView shortcut, KeyNameContext context);

// The whole shortcut for display and for screen readers: keycaps after a
// modifier are joined with "+", others with a space ("⇧⌥Space" →
// "Shift+Alt+Space", "↑ ↓" stays "↑ ↓").
PELLARY_UI_EXPORT QString joinedKeyNames(QStringView shortcut, KeyNameContext context);

}  // namespace pellary::ui

namespace pellary {

template <>
struct EnumTraits<ui::KeyNameContext> {
  using E = ui::KeyNameContext;
  static constexpr std::array table{std::pair{E::globalHotkey, std::string_view{"globalHotkey"}},
                                    std::pair{E::window, std::string_view{"window"}}};
};

}  // namespace pellary
