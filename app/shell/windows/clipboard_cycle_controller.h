#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/runtime/dispatch_queue.h"
#include "core/clip/clip_store.h"
#include "core/clip/clipboard_cycle_state.h"
#include "core/clip/clipboard_interfaces.h"
#include "core/foundation/date.h"
#include "core/foundation/mutex.h"

namespace pellary::app {

// Where a cycle step landed: `position` counted from 1 among `count` entries.
struct ClipboardCyclePosition {
  std::int64_t position = 0;
  std::int64_t count = 0;

  bool operator==(const ClipboardCyclePosition&) const = default;
};

// A step chosen but not yet written: where it landed and the whole entry.
struct ClipboardCycleStep {
  ClipboardCyclePosition position;
  ClipPayload payload;
};

// Steps the clipboard through the recent entries for the cycle hotkeys. The
// list is the store's newest entries (pinned first) without the masked ones:
// a stray press must never put a secret on the clipboard, so positions count
// unmasked entries only. A step five seconds or more after the previous one
// starts again at the first entry.
class ClipboardCycleController {
 public:
  static constexpr std::int64_t listLimit = 200;
  static constexpr double resetInterval = 5.0;

  // The chosen step, or nothing when there is nothing to write; or the
  // store's failure.
  using Completion = std::function<void(std::optional<ClipboardCycleStep>, std::exception_ptr)>;

  explicit ClipboardCycleController(Clock now = &Date::now);
  // Drops the steps not yet started and waits for the one under way.
  ~ClipboardCycleController();
  ClipboardCycleController(const ClipboardCycleController&) = delete;
  ClipboardCycleController& operator=(const ClipboardCycleController&) = delete;

  // Reads the list, moves the position and loads the entry there. Nothing
  // when the list is empty or the entry went away meanwhile. Throws the
  // store's error.
  std::optional<ClipboardCycleStep> select(ClipboardCycleDirection direction, ClipStore& store);
  // A whole step on the calling thread: select, then the entry written in
  // full. Throws the store's or the writer's error.
  std::optional<ClipboardCyclePosition> advance(ClipboardCycleDirection direction, ClipStore& store,
                                                ClipboardWriting& writer);
  // select on the controller's own worker, after the steps asked for before
  // it; `done` runs there. The shell writes on the GUI thread, where the
  // clipboard lives, in the order the steps finish.
  void selectLater(ClipboardCycleDirection direction, std::shared_ptr<ClipStore> store, Completion done);

  ClipboardCycleState state() const;

 private:
  const Clock now_;
  mutable Mutex mutex_;
  ClipboardCycleState state_ PELLARY_GUARDED_BY(mutex_) = ClipboardCycleState(resetInterval);
  // Last: destroyed first, so no step outlives the state.
  std::unique_ptr<ThreadDispatchQueue> worker_;
};

}  // namespace pellary::app
