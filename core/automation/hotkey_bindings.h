#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/automation/hotkey_center.h"
#include "core/automation/hotkey_model.h"
#include "core/foundation/export.h"

namespace pellary {

// The application's four fixed bindings, all on Space, in registration order.
// The shortcut texts of the settings do not change them.
inline constexpr std::array<HotkeyRegistration, 4> kDefaultHotkeyBindings{{
    {HotkeyAction::toggleSearch, {kSpaceKeyCode, hotkey_modifiers::shift | hotkey_modifiers::option}},
    {HotkeyAction::toggleIncognito,
     {kSpaceKeyCode, hotkey_modifiers::command | hotkey_modifiers::shift | hotkey_modifiers::option}},
    {HotkeyAction::cycleOlder, {kSpaceKeyCode, hotkey_modifiers::control | hotkey_modifiers::option}},
    {HotkeyAction::cycleNewer,
     {kSpaceKeyCode, hotkey_modifiers::control | hotkey_modifiers::option | hotkey_modifiers::shift}},
}};

// What became of one binding: bound, a conflict, or another refusal of the
// system with its status code.
struct HotkeyBindingOutcome {
  HotkeyRegistration registration;
  std::optional<HotkeyConflict> conflict;
  std::optional<HotkeySystemError> failure;

  bool bound() const { return !conflict && !failure; }
};

// Registers each binding on its own, in order: one that fails never keeps the
// others from being registered. One outcome per binding, in the same order.
// Errors other than the centre's conflict and the system client's refusal
// pass through.
PELLARY_CORE_EXPORT std::vector<HotkeyBindingOutcome> registerBindings(HotkeyRegistering& center,
                                                                       std::span<const HotkeyRegistration> table);

}  // namespace pellary
