#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/foundation/uuid.h"
#include "core/sync/sync_model.h"

namespace pellary {

class SyncStatusHub;

namespace sync_detail {

// One subscriber's queue.
struct StatusQueue {
  Mutex mutex;
  std::condition_variable_any arrived;
  std::deque<TabrelSyncStatus> statuses PELLARY_GUARDED_BY(mutex);

  // Never waits beyond the queue's own short lock: the queue has no bound.
  void push(const TabrelSyncStatus& status);
};

// The hub's state, which streams reach only weakly.
struct StatusRegistry {
  // Guards the two members below. Queues are filled while it is held; a
  // queue's lock is only ever taken inside it, never the other way round.
  mutable Mutex lock;
  std::unordered_map<Uuid, std::shared_ptr<StatusQueue>> continuations PELLARY_GUARDED_BY(lock);
  TabrelSyncStatus latest PELLARY_GUARDED_BY(lock);
};

}  // namespace sync_detail

// One subscriber's statuses: an unbounded queue that the hub fills and the
// subscriber reads at its own pace. Dropping the stream (or cancel()) ends
// the subscription; the hub then queues nothing more for it.
class PELLARY_CORE_EXPORT SyncStatusStream {
 public:
  SyncStatusStream(SyncStatusStream&&) noexcept = default;
  SyncStatusStream& operator=(SyncStatusStream&& other) noexcept;
  SyncStatusStream(const SyncStatusStream&) = delete;
  SyncStatusStream& operator=(const SyncStatusStream&) = delete;
  ~SyncStatusStream() { cancel(); }

  // The oldest status not yet read, waiting up to `timeout` for one.
  std::optional<TabrelSyncStatus> next(std::chrono::milliseconds timeout);
  // The oldest status not yet read, without waiting.
  std::optional<TabrelSyncStatus> tryNext();
  // Ends the subscription. Statuses already queued can still be read.
  void cancel();

 private:
  friend class SyncStatusHub;

  SyncStatusStream(std::shared_ptr<sync_detail::StatusQueue> queue, std::weak_ptr<sync_detail::StatusRegistry> registry,
                   Uuid key)
      : queue_(std::move(queue)), registry_(std::move(registry)), key_(key) {}

  std::shared_ptr<sync_detail::StatusQueue> queue_;
  // Weak, so that a stream that outlives its hub ends without touching it.
  std::weak_ptr<sync_detail::StatusRegistry> registry_;
  Uuid key_;
};

// Hands every status the coordinator publishes to each subscriber. A new
// subscriber first gets the latest status, under the same lock as every
// publication, so each subscriber sees the latest as of its arrival and
// then every later status in publication order, none repeated or skipped.
class PELLARY_CORE_EXPORT SyncStatusHub {
 public:
  SyncStatusHub();
  SyncStatusHub(const SyncStatusHub&) = delete;
  SyncStatusHub& operator=(const SyncStatusHub&) = delete;

  SyncStatusStream subscribe();
  void publish(const TabrelSyncStatus& status);

  TabrelSyncStatus latest() const;
  std::size_t subscriberCount() const;

 private:
  std::shared_ptr<sync_detail::StatusRegistry> registry_;
};

}  // namespace pellary
