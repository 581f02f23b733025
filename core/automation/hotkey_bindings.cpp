/*
 * Tries each binding of a table against a centre and records the two expected kinds of refusal as
 * outcomes, so the loop carries on.
 */
#include "core/automation/hotkey_bindings.h"

namespace pellary {

std::vector<HotkeyBindingOutcome> registerBindings(HotkeyRegistering& center,
                                                   std::span<const HotkeyRegistration> table) {
  std::vector<HotkeyBindingOutcome> outcomes;
  outcomes.reserve(table.size());
  for (const HotkeyRegistration& registration : table) {
    // Both optionals start empty, which counts as bound; at most one handler below fills one.
    HotkeyBindingOutcome outcome{registration, std::nullopt, std::nullopt};
    try {
      center.registerBinding(registration);
    } catch (const HotkeyCenterError& error) {
      outcome.conflict = error.hotkeyConflict();
    } catch (const HotkeySystemError& error) {
      outcome.failure = error;
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace pellary
