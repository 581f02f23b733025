/*
 * Keeps a table of which action holds which combination, in step with the system client's
 * registrations. Registering looks for another holder, releases the action's old registration,
 * asks the client for the new one and stores the token that later unregisters it. One mutex is
 * held across each such sequence, client calls included. Presses bypass it: the handler given to
 * the client publishes to the shared broadcaster, whose streams actions() hands out.
 */
#include "core/automation/hotkey_center.h"

#include <algorithm>
#include <utility>

namespace pellary {

HotkeyCenter::HotkeyCenter(std::shared_ptr<HotkeySystemClient> system)
    : system_(std::move(system)), broadcaster_(std::make_shared<HotkeyActionBroadcaster>()) {}

void HotkeyCenter::registerBinding(const HotkeyRegistration& registration) {
  const HotkeyAction action = registration.action;
  const HotkeyCombination& combination = registration.combination;
  MutexLock lock(mutex_);
  // The action itself is excluded, so binding it again to its own combination is no conflict. This
  // throw comes before any change, leaving the old binding in place.
  if (auto holder = registeredAction(combination, action)) {
    throw HotkeyCenterError::conflict(HotkeyConflict::registered(*holder));
  }
  // The old binding goes first, whatever happens to the new one.
  if (auto previous = removeEntry(action)) system_->unregister(previous->token);

  // The handler holds the broadcaster, never the centre.
  auto handler = [broadcaster = broadcaster_](HotkeyAction pressed) { broadcaster->broadcast(pressed); };
  HotkeyToken token;
  try {
    token = system_->registerCombination(combination, action, std::move(handler));
  } catch (const HotkeySystemError& error) {
    // Only a conflict is translated; other refusals keep their type and status for the caller.
    if (error.code() == HotkeySystemError::Code::conflict) {
      throw HotkeyCenterError::conflict(HotkeyConflict::system(combination));
    }
    throw;
  }
  // Reached only once the client has accepted. After a refusal the action has no entry, its old
  // one being gone already.
  registrations_.push_back(Entry{action, combination, token});
}

void HotkeyCenter::unregister(HotkeyAction action) {
  MutexLock lock(mutex_);
  if (auto entry = removeEntry(action)) system_->unregister(entry->token);
}

void HotkeyCenter::unregisterAll() {
  MutexLock lock(mutex_);
  std::vector<Entry> removed;
  removed.swap(registrations_);
  for (const Entry& entry : removed) system_->unregister(entry.token);
}

std::optional<HotkeyConflict> HotkeyCenter::conflict(const HotkeyCombination& combination,
                                                     std::optional<HotkeyAction> excluding) {
  MutexLock lock(mutex_);
  // The table is asked first, so a combination held here is reported with its action and not as a
  // system refusal.
  if (auto holder = registeredAction(combination, excluding)) return HotkeyConflict::registered(*holder);
  // Asked even when the excluded action holds the combination itself.
  if (system_->isAvailable(combination)) return std::nullopt;
  return HotkeyConflict::system(combination);
}

HotkeyActionStream HotkeyCenter::actions() {
  return broadcaster_->subscribe();
}

std::optional<HotkeyAction> HotkeyCenter::registeredAction(const HotkeyCombination& combination,
                                                           std::optional<HotkeyAction> excluding) const {
  for (const Entry& entry : registrations_) {
    // An empty excluding differs from every action, so then each entry counts.
    if (entry.combination == combination && entry.action != excluding) return entry.action;
  }
  return std::nullopt;
}

std::optional<HotkeyCenter::Entry> HotkeyCenter::removeEntry(HotkeyAction action) {
  const auto it =
      std::find_if(registrations_.begin(), registrations_.end(), [&](const Entry& e) { return e.action == action; });
  if (it == registrations_.end()) return std::nullopt;
  // Copied before the erase invalidates the iterator; callers need the token.
  Entry entry = *it;
  registrations_.erase(it);
  return entry;
}

}  // namespace pellary
