#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/runtime/portal/portal_hotkey_client.h"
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

// Which way global hotkeys reach the program, chosen once at start by the
// session: X11 grabs in an X11 session; in a Wayland session the desktop
// portal's GlobalShortcuts where the desktop offers it, else none (the
// desktop's own key settings run `pellary toggle-search`).
enum class HotkeyPath { x11, portal, none };

HotkeyPath chooseHotkeyPath(bool waylandSession, bool portalOffersShortcuts);

// The line said once at start for a path; empty for X11, which says
// nothing new.
std::string hotkeyPathLine(HotkeyPath path);

// What opens the search panel where no key does.
inline constexpr const char* toggleSearchCommandAdvice =
    "Bind the command \"pellary toggle-search\" to a key in the desktop's keyboard settings.";

// The notice of a desktop without a tray, naming the keys that open the
// search panel, or the command when no key does.
std::string noTrayNoticeFor(const std::optional<std::string>& searchKeys);

// The four bindings in registration order (search, incognito, older,
// newer), each from its row of the settings' shortcuts; a missing or
// unreadable row gives the application's own combination for the action.
std::vector<ShellHotkeyBinding> shellHotkeyBindings(const std::vector<ShortcutSetting>& shortcuts);

// Whether the outcome means there is no X11 session to grab keys in.
bool needsX11Session(const HotkeyBindingOutcome& outcome);

// The line for the diagnostics channel when a binding failed, naming its
// keys and what is left without a hotkey; nothing when it holds.
std::optional<std::string> hotkeyBindingProblem(const HotkeyBindingOutcome& outcome, const std::string& keyNames);

// The line said when the desktop portal answers (or goes away); empty while
// an answer is pending. `asked`: the actions asked for, in order.
std::string portalStateLine(const PortalBindingState& state, const std::vector<HotkeyAction>& asked);

// What the Shortcuts page shows under an action's row for the portal's
// answer; empty while an answer is pending.
std::string portalRowMessage(const PortalBindingState& state, HotkeyAction action);

// What the Shortcuts page shows under every row where the desktop gives no
// global shortcuts.
inline constexpr const char* noGlobalShortcutsRowMessage =
    "This desktop gives programs no global shortcuts: bind \"pellary toggle-search\" to a key in its keyboard "
    "settings.";

}  // namespace pellary::app
