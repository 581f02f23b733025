/*
 * Turns settings rows and registration or portal results into bindings and the sentences shown for
 * them; it keeps no state and registers nothing itself. shellHotkeyBindings() produces the table
 * to register, pairing each combination with readable key names. The outcomes of that registration
 * go through needsX11Session() and hotkeyBindingProblem(), while a portal's answer is worded by
 * portalStateLine() for the output and portalRowMessage() for a settings row. purpose() and
 * joined() supply the shared phrases, so a change there shows in several messages.
 */
#include "app/shell/launch/shell_hotkeys.h"

#include <algorithm>
#include <cctype>

#include "core/automation/hotkey_shortcut_text.h"
#include "ui/foundation/key_names.h"
#include "ui/settings/global_shortcut_registrar.h"

namespace pellary::app {
namespace {

std::string keyNamesOf(const std::string& keyEquivalent) {
  return ui::joinedKeyNames(QString::fromStdString(keyEquivalent), ui::KeyNameContext::globalHotkey).toStdString();
}

// Rows are matched by the action their id maps to, and the first match wins. The result points
// into `shortcuts`, or is null when no row maps to the action.
const ShortcutSetting* rowFor(const std::vector<ShortcutSetting>& shortcuts, HotkeyAction action) {
  auto it = std::find_if(shortcuts.begin(), shortcuts.end(), [action](const ShortcutSetting& row) {
    return ui::GlobalShortcutRegistrar::actionFor(row.id) == action;
  });
  return it == shortcuts.end() ? nullptr : &*it;
}

// The phrases start in lower case because they also stand in the middle of a sentence;
// portalStateLine() raises the first letter where one opens a sentence.
std::string purpose(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::toggleSearch:
      return "the search panel";
    case HotkeyAction::toggleIncognito:
      return "incognito";
    case HotkeyAction::cycleOlder:
      return "cycling to older entries";
    case HotkeyAction::cycleNewer:
      return "cycling to newer entries";
  }
  return "an action";
}

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // With three parts, i = 1 adds a comma and i = 2, where i + 1 equals 3, adds "and". With two
    // parts, i = 1 is already the last and adds "and".
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace

HotkeyPath chooseHotkeyPath(bool waylandSession, bool portalOffersShortcuts) {
  // The portal is not considered outside Wayland, even when it offers shortcuts.
  if (!waylandSession) return HotkeyPath::x11;
  return portalOffersShortcuts ? HotkeyPath::portal : HotkeyPath::none;
}

std::string hotkeyPathLine(HotkeyPath path) {
  switch (path) {
    case HotkeyPath::x11:
      return {};
    case HotkeyPath::portal:
      return "Pellary: global shortcuts come from the desktop portal in this Wayland session; the desktop decides "
             "their keys.";
    case HotkeyPath::none:
      return std::string("Pellary: this Wayland desktop gives programs no global shortcuts. ") +
             toggleSearchCommandAdvice;
  }
  return {};
}

std::string noTrayNoticeFor(const std::optional<std::string>& searchKeys) {
  // An empty string counts as no key, since the sentence would otherwise tell the user to press
  // nothing.
  if (searchKeys && !searchKeys->empty()) {
    return "Pellary is running without a tray icon. Press " + *searchKeys +
           " to open the search panel, or run \"pellary show-menu\" to open the Pellary menu.";
  }
  return "Pellary is running without a tray icon. Run \"pellary toggle-search\" to open the search panel (bind it to "
         "a key in the desktop's keyboard settings), or \"pellary show-menu\" to open the Pellary menu.";
}

std::vector<ShellHotkeyBinding> shellHotkeyBindings(const std::vector<ShortcutSetting>& shortcuts) {
  std::vector<ShellHotkeyBinding> bindings;
  // Walking the default table, not the rows, fixes the order and yields one binding per default
  // whatever the settings hold; extra rows are ignored.
  for (const HotkeyRegistration& fixed : kDefaultHotkeyBindings) {
    if (const ShortcutSetting* row = rowFor(shortcuts, fixed.action)) {
      // A row whose text does not parse falls through to the default below, so a damaged setting
      // does not cost the action its hotkey.
      if (const std::optional<HotkeyCombination> combination = parseHotkeyShortcut(row->keyEquivalent)) {
        bindings.push_back({{fixed.action, *combination}, keyNamesOf(row->keyEquivalent)});
        continue;
      }
    }
    // The combination comes from the default table but its name from the default settings row, so
    // those two must describe the same keys for messages to be right.
    const ShortcutSetting* standard = rowFor(SettingsSnapshot::defaultShortcuts(), fixed.action);
    bindings.push_back({fixed, standard ? keyNamesOf(standard->keyEquivalent) : std::string()});
  }
  return bindings;
}

bool needsX11Session(const HotkeyBindingOutcome& outcome) {
  // Both code and status are compared: registrationFailed alone also covers other failures, which
  // deserve their own report.
  return outcome.failure && outcome.failure->code() == HotkeySystemError::Code::registrationFailed &&
         outcome.failure->status() == HotkeySystemError::noSessionStatus;
}

std::optional<std::string> hotkeyBindingProblem(const HotkeyBindingOutcome& outcome, const std::string& keyNames) {
  if (outcome.bound()) return std::nullopt;
  const std::string without = purpose(outcome.registration.action) + " has no hotkey.";
  // The order of these tests picks the message. A conflict of kind registered is with one of
  // Pellary's own hotkeys; any remaining conflict, whether found by the centre or reported as a
  // system error, is blamed on another program.
  if (outcome.conflict && outcome.conflict->kind() == HotkeyConflict::Kind::registered) {
    return keyNames + " is already another Pellary hotkey: " + without;
  }
  if (outcome.conflict || (outcome.failure && outcome.failure->code() == HotkeySystemError::Code::conflict)) {
    return keyNames + " is taken by another program: " + without;
  }
  if (needsX11Session(outcome)) return std::string(hotkeysNeedX11Message);
  return keyNames + " could not be registered: " + without;
}

std::string portalStateLine(const PortalBindingState& state, const std::vector<HotkeyAction>& asked) {
  using Phase = PortalBindingState::Phase;
  switch (state.phase) {
    case Phase::binding:
      return {};
    case Phase::refused:
      return std::string("Pellary: the desktop refused Pellary's global shortcuts. ") + toggleSearchCommandAdvice;
    case Phase::dismissed:
      return std::string("Pellary: the desktop's shortcut dialog was dismissed, so Pellary has no global shortcuts. ") +
             toggleSearchCommandAdvice;
    case Phase::unavailable:
      return "Pellary: the desktop portal went away; Pellary binds its global shortcuts again when it is back.";
    case Phase::bound:
      break;
  }
  std::vector<std::string> bound;
  std::vector<std::string> unbound;
  // An action missing from the triggers has no key, while an empty trigger means bound but
  // unnamed. If search has "Ctrl+Space", incognito has "" and older is missing, the line says
  // search is bound to Ctrl+Space and incognito to a key it did not name, then that cycling to
  // older entries has no key.
  for (HotkeyAction action : asked) {
    auto it = state.triggers.find(action);
    if (it == state.triggers.end()) {
      unbound.push_back(purpose(action));
    } else if (it->second.empty()) {
      bound.push_back(purpose(action) + " (to a key it did not name)");
    } else {
      bound.push_back(purpose(action) + " to " + it->second);
    }
  }
  // Also reached when `asked` is empty.
  if (bound.empty()) {
    return std::string(
               "Pellary: the desktop bound none of Pellary's global shortcuts; assign them in its shortcut "
               "settings. ") +
           toggleSearchCommandAdvice;
  }
  std::string line = "Pellary: the desktop bound " + joined(bound) + ".";
  if (!unbound.empty()) {
    std::string rest = joined(unbound);
    // `rest` has at least one character here, because `unbound` is not empty and purpose() returns
    // text for every input. The cast to unsigned char is needed as std::toupper is undefined for
    // negative values.
    rest[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    line += " " + rest + (unbound.size() == 1 ? " has" : " have") +
            " no key: assign one in the desktop's shortcut settings.";
  }
  return line;
}

std::string portalRowMessage(const PortalBindingState& state, HotkeyAction action) {
  using Phase = PortalBindingState::Phase;
  switch (state.phase) {
    case Phase::binding:
      return {};
    case Phase::refused:
      return "The desktop refused this shortcut.";
    case Phase::dismissed:
      return "The desktop's shortcut dialog was dismissed.";
    case Phase::unavailable:
      return "The desktop portal is not running.";
    case Phase::bound:
      break;
  }
  // Draws the same three distinctions as portalStateLine(), for one action: missing, unnamed and
  // named.
  auto it = state.triggers.find(action);
  if (it == state.triggers.end()) return "The desktop bound no key for this: assign one in its shortcut settings.";
  if (it->second.empty()) return "The desktop bound it to a key it did not name.";
  return "The desktop assigned " + it->second + ".";
}

}  // namespace pellary::app
