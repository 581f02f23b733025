/*
 * Keeps hotkey registrations in memory under increasing tokens, so code that registers hotkeys can
 * be tested without a desktop. Registering, unregistering and asking for availability are logged
 * under one mutex, along with the state they touch, and calls() returns that log for comparison
 * with the values the static Call makers build. refuse() shapes later answers, and press() plays
 * the desktop's part by running a stored handler.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/automation/hotkey_model.h"
#include "core/foundation/mutex.h"

namespace pellary::testing {

// A hotkey service in memory: records every call, refuses the combinations
// it is told to, and presses a combination on request as the desktop would.
class FakeHotkeySystemClient final : public HotkeySystemClient {
 public:
  struct Call {
    enum class Kind { registerCombination, unregister, isAvailable } kind;
    std::optional<HotkeyCombination> combination;
    std::optional<HotkeyToken> token;

    bool operator==(const Call&) const = default;
  };
  static Call registerCall(HotkeyCombination c) { return {Call::Kind::registerCombination, c, std::nullopt}; }
  static Call unregisterCall(std::uint32_t token) { return {Call::Kind::unregister, std::nullopt, HotkeyToken{token}}; }
  static Call isAvailableCall(HotkeyCombination c) { return {Call::Kind::isAvailable, c, std::nullopt}; }

  // Combinations already registered are not turned away: a second registration gets a token of its
  // own. Only refuse() makes this throw.
  HotkeyToken registerCombination(const HotkeyCombination& combination, HotkeyAction action, Handler handler) override {
    MutexLock lock(mutex_);
    calls_.push_back(registerCall(combination));
    // The token is taken before the refusal is looked up, so a refused attempt uses one up: if the
    // first registration is refused, the next one to succeed gets token 2.
    const HotkeyToken token{nextToken_++};
    if (auto refusal = refusals_.find(combination); refusal != refusals_.end()) throw refusal->second;
    registered_.emplace(token.rawValue, Registration{combination, action, std::move(handler)});
    return token;
  }

  void unregister(HotkeyToken token) override {
    MutexLock lock(mutex_);
    calls_.push_back(unregisterCall(token.rawValue));
    // An unknown or already removed token erases nothing, but the call is still logged.
    registered_.erase(token.rawValue);
  }

  bool isAvailable(const HotkeyCombination& combination) override {
    MutexLock lock(mutex_);
    calls_.push_back(isAvailableCall(combination));
    // A refused combination counts as taken even though nobody holds it.
    if (refusals_.count(combination) != 0) return false;
    for (const auto& [token, registration] : registered_) {
      if (registration.combination == combination) return false;
    }
    return true;
  }

  // Later registrations of the combination fail with the error.
  void refuse(const HotkeyCombination& combination, const HotkeySystemError& error) {
    MutexLock lock(mutex_);
    refusals_.insert_or_assign(combination, error);
  }

  // Calls the handler registered for the combination, as a press does; false
  // when nothing holds it.
  bool press(const HotkeyCombination& combination) {
    // The registration is copied out and its handler runs after the lock is released, so a handler
    // can call back into this client, for example to unregister itself, without blocking on the
    // mutex.
    std::optional<Registration> pressed;
    {
      MutexLock lock(mutex_);
      for (const auto& [token, registration] : registered_) {
        if (registration.combination == combination) pressed = registration;
      }
    }
    if (!pressed) return false;
    pressed->handler(pressed->action);
    return true;
  }

  std::vector<Call> calls() const {
    MutexLock lock(mutex_);
    return calls_;
  }
  void clearCalls() {
    // Registrations, refusals and the token counter stay, so tokens keep rising after the log is
    // cleared.
    MutexLock lock(mutex_);
    calls_.clear();
  }
  // The combinations registered now, by token.
  std::map<std::uint32_t, HotkeyCombination> registered() const {
    MutexLock lock(mutex_);
    std::map<std::uint32_t, HotkeyCombination> out;
    for (const auto& [token, registration] : registered_) out.emplace(token, registration.combination);
    return out;
  }

 private:
  struct Registration {
    HotkeyCombination combination;
    HotkeyAction action;
    Handler handler;
  };

  mutable Mutex mutex_;
  std::uint32_t nextToken_ PELLARY_GUARDED_BY(mutex_) = 1;
  std::vector<Call> calls_ PELLARY_GUARDED_BY(mutex_);
  std::unordered_map<std::uint32_t, Registration> registered_ PELLARY_GUARDED_BY(mutex_);
  std::unordered_map<HotkeyCombination, HotkeySystemError> refusals_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary::testing
