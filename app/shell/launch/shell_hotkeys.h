#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/automation/hotkey_bindings.h"
#include "core/automation/hotkey_model.h"
#include "core/settings/settings_snapshot.h"

namespace pellary::app {

// One global hotkey the shell registers, with its keys as a person on Linux
// reads them ("Ctrl+Alt+Space").
struct ShellHotkeyBinding {
  HotkeyRegistration registration;
  std::string keyNames;

  bool operator==(const ShellHotkeyBinding&) const = default;
};

// What the shell tells the user when no global hotkey can be grabbed at all.
inline constexpr const char* hotkeysNeedX11Message =
    "Global hotkeys need an X11 session. Bind the command \"pellary toggle-search\" to a shortcut in your "
    "desktop's keyboard settings.";

// The four bindings in registration order (search, incognito, older,
// newer), each from its row of the settings' shortcuts; a missing or
// unreadable row gives the application's own combination for the action.
std::vector<ShellHotkeyBinding> shellHotkeyBindings(const std::vector<ShortcutSetting>& shortcuts);

// Whether the outcome means there is no X11 session to grab keys in.
bool needsX11Session(const HotkeyBindingOutcome& outcome);

// The line for the diagnostics channel when a binding failed, naming its
// keys and what is left without a hotkey; nothing when it holds.
std::optional<std::string> hotkeyBindingProblem(const HotkeyBindingOutcome& outcome, const std::string& keyNames);

}  // namespace pellary::app
