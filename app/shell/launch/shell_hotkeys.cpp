#include "app/shell/launch/shell_hotkeys.h"

#include <algorithm>

#include "core/automation/hotkey_shortcut_text.h"
#include "ui/foundation/key_names.h"
#include "ui/settings/global_shortcut_registrar.h"

namespace pellary::app {
namespace {

std::string keyNamesOf(const std::string& keyEquivalent) {
  return ui::joinedKeyNames(QString::fromStdString(keyEquivalent), ui::KeyNameContext::globalHotkey).toStdString();
}

const ShortcutSetting* rowFor(const std::vector<ShortcutSetting>& shortcuts, HotkeyAction action) {
  auto it = std::find_if(shortcuts.begin(), shortcuts.end(), [action](const ShortcutSetting& row) {
    return ui::GlobalShortcutRegistrar::actionFor(row.id) == action;
  });
  return it == shortcuts.end() ? nullptr : &*it;
}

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

}  // namespace

std::vector<ShellHotkeyBinding> shellHotkeyBindings(const std::vector<ShortcutSetting>& shortcuts) {
  std::vector<ShellHotkeyBinding> bindings;
  for (const HotkeyRegistration& fixed : kDefaultHotkeyBindings) {
    if (const ShortcutSetting* row = rowFor(shortcuts, fixed.action)) {
      if (const std::optional<HotkeyCombination> combination = parseHotkeyShortcut(row->keyEquivalent)) {
        bindings.push_back({{fixed.action, *combination}, keyNamesOf(row->keyEquivalent)});
        continue;
      }
    }
    const ShortcutSetting* standard = rowFor(SettingsSnapshot::defaultShortcuts(), fixed.action);
    bindings.push_back({fixed, standard ? keyNamesOf(standard->keyEquivalent) : std::string()});
  }
  return bindings;
}

bool needsX11Session(const HotkeyBindingOutcome& outcome) {
  return outcome.failure && outcome.failure->code() == HotkeySystemError::Code::registrationFailed &&
         outcome.failure->status() == HotkeySystemError::noSessionStatus;
}

std::optional<std::string> hotkeyBindingProblem(const HotkeyBindingOutcome& outcome, const std::string& keyNames) {
  if (outcome.bound()) return std::nullopt;
  const std::string without = purpose(outcome.registration.action) + " has no hotkey.";
  if (outcome.conflict && outcome.conflict->kind() == HotkeyConflict::Kind::registered) {
    return keyNames + " is already another Pellary hotkey: " + without;
  }
  if (outcome.conflict || (outcome.failure && outcome.failure->code() == HotkeySystemError::Code::conflict)) {
    return keyNames + " is taken by another program: " + without;
  }
  if (needsX11Session(outcome)) return std::string(hotkeysNeedX11Message);
  return keyNames + " could not be registered: " + without;
}

}  // namespace pellary::app
