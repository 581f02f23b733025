#pragma once

// Keys as this desktop has them. The stored hotkey model (HotkeyCombination)
// keeps its virtual key codes and modifier masks; everywhere else a key is an
// X keysym and a modifier one of this desktop's modifier keys. This file is
// the one translation between the two, and its table says what each stored
// modifier is here, in a global hotkey and in the panel's own shortcuts.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/automation/hotkey_model.h"
#include "core/foundation/export.h"

namespace pellary {

// The modifier keys of this desktop.
enum class DesktopModifier : std::uint8_t { shift, control, alt, super };

// The set of held desktop modifiers, one bit per DesktopModifier.
struct DesktopModifiers {
  std::uint8_t bits = 0;

  static constexpr DesktopModifiers of(DesktopModifier modifier) {
    return DesktopModifiers{static_cast<std::uint8_t>(1u << static_cast<unsigned>(modifier))};
  }
  constexpr bool contains(DesktopModifier modifier) const { return (bits & of(modifier).bits) != 0; }
  constexpr void insert(DesktopModifier modifier) { bits |= of(modifier).bits; }
  constexpr bool operator==(const DesktopModifiers&) const = default;
};

// What one stored modifier is on this desktop.
struct StoredModifierMeaning {
  std::uint32_t stored;          // a hotkey_modifiers bit
  std::string_view glyph;        // as the settings document writes it
  DesktopModifier globalHotkey;  // held for a global hotkey
  DesktopModifier panel;         // held for a shortcut of the program's own windows
};

// ⌘ is Super in a global hotkey and Ctrl in the program's windows, where Ctrl
// is what every other program's shortcuts use; ⌃ then moves to Super there.
inline constexpr std::array<StoredModifierMeaning, 4> storedModifierMeanings{{
    {hotkey_modifiers::command, "\u2318", DesktopModifier::super, DesktopModifier::control},
    {hotkey_modifiers::shift, "\u21E7", DesktopModifier::shift, DesktopModifier::shift},
    {hotkey_modifiers::option, "\u2325", DesktopModifier::alt, DesktopModifier::alt},
    {hotkey_modifiers::control, "\u2303", DesktopModifier::control, DesktopModifier::super},
}};

// The key's name as this desktop's people read it ("Super", "Ctrl").
constexpr std::string_view desktopModifierName(DesktopModifier modifier) {
  switch (modifier) {
    case DesktopModifier::shift:
      return "Shift";
    case DesktopModifier::control:
      return "Ctrl";
    case DesktopModifier::alt:
      return "Alt";
    case DesktopModifier::super:
      return "Super";
  }
  return {};
}

// The meaning of the stored modifier written with the glyph, if it is one.
constexpr const StoredModifierMeaning* storedModifierWithGlyph(std::string_view glyph) {
  for (const StoredModifierMeaning& meaning : storedModifierMeanings) {
    if (meaning.glyph == glyph) return &meaning;
  }
  return nullptr;
}

// A global hotkey as this desktop grabs it.
struct DesktopHotkey {
  std::uint32_t keysym = 0;
  DesktopModifiers modifiers;

  bool operator==(const DesktopHotkey&) const = default;
};

// Stored key codes from here on are keys the virtual key codes cannot name:
// the code is this bit with the X keysym beneath it (keysyms use 29 bits).
inline constexpr std::uint32_t ownKeyCodeBit = 0x8000'0000;

// The translation. A stored code names its keysym through the table of the
// virtual key codes or, above ownKeyCodeBit, directly; every keysym has a
// stored code, the table's where it has one.
PELLARY_CORE_EXPORT std::optional<std::uint32_t> keysymForStoredKeyCode(std::uint32_t keyCode);
PELLARY_CORE_EXPORT std::uint32_t storedKeyCodeForKeysym(std::uint32_t keysym);
// Nothing when the key code names no keysym or the mask holds bits other
// than the four stored modifiers.
PELLARY_CORE_EXPORT std::optional<DesktopHotkey> toDesktopHotkey(const HotkeyCombination& combination);
PELLARY_CORE_EXPORT HotkeyCombination toStoredHotkey(const DesktopHotkey& hotkey);

// The keysym a key name stands for, as a person types it: an X key name
// ("Print", "KP_Add", "XF86AudioPlay", with or without its underscores, in
// any case), a common alias ("Esc", "PgUp", "Enter"), a key glyph ("⏎") or a
// single character ("k", "-", "é").
PELLARY_CORE_EXPORT std::optional<std::uint32_t> keysymNamed(std::string_view name);

}  // namespace pellary
