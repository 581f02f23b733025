#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/automation/hotkey_action_stream.h"
#include "core/automation/hotkey_model.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"

namespace pellary {

// Binds actions to combinations and streams their presses.
class HotkeyRegistering {
 public:
  virtual ~HotkeyRegistering() = default;

  // Binds the action to the combination, replacing the action's earlier
  // binding. Throws HotkeyCenterError when another action holds the
  // combination or the system reports it taken, or the system client's error.
  virtual void registerBinding(const HotkeyRegistration& registration) = 0;
  virtual void unregister(HotkeyAction action) = 0;
  virtual void unregisterAll() = 0;
  // Why the combination could not be bound now, if it could not; an action
  // of this centre counts unless it is the excluded one.
  virtual std::optional<HotkeyConflict> conflict(const HotkeyCombination& combination,
                                                 std::optional<HotkeyAction> excluding) = 0;
  // A new stream of every press from now on; callable from any thread.
  virtual HotkeyActionStream actions() = 0;
};

// Each action holds at most one combination and no two actions share one;
// every press of a bound combination reaches every open stream. Operations
// run one at a time and call the system client while they run (its
// operations are synchronous). Presses never pass through the centre: the
// client's handlers reach the streams directly, on the client's event thread,
// so a press is delivered while the centre is busy. Destroying the centre
// unregisters nothing.
class PELLARY_CORE_EXPORT HotkeyCenter final : public HotkeyRegistering {
 public:
  explicit HotkeyCenter(std::shared_ptr<HotkeySystemClient> system);

  void registerBinding(const HotkeyRegistration& registration) override;
  void unregister(HotkeyAction action) override;
  void unregisterAll() override;
  std::optional<HotkeyConflict> conflict(const HotkeyCombination& combination,
                                         std::optional<HotkeyAction> excluding) override;
  HotkeyActionStream actions() override;

 private:
  struct Entry {
    HotkeyAction action;
    HotkeyCombination combination;
    HotkeyToken token;
  };

  std::optional<HotkeyAction> registeredAction(const HotkeyCombination& combination,
                                               std::optional<HotkeyAction> excluding) const PELLARY_REQUIRES(mutex_);
  std::optional<Entry> removeEntry(HotkeyAction action) PELLARY_REQUIRES(mutex_);

  const std::shared_ptr<HotkeySystemClient> system_;
  const std::shared_ptr<HotkeyActionBroadcaster> broadcaster_;
  // Serialises the operations, each with its calls to the system client,
  // so that the table always matches what the client holds.
  Mutex mutex_;
  std::vector<Entry> registrations_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary
