/*
 * Spreads published statuses to subscribers, each with a queue of its own. subscribe() and
 * publish() fill queues under the registry's lock, while a reader waits on its own queue alone, so
 * a slow reader holds up neither the hub nor other readers.
 */
#include "core/sync/sync_status_hub.h"

#include <utility>

namespace pellary {

namespace sync_detail {

void StatusQueue::push(const TabrelSyncStatus& status) {
  {
    MutexLock guard(mutex);
    statuses.push_back(status);
  }
  arrived.notify_all();
}

}  // namespace sync_detail

SyncStatusStream& SyncStatusStream::operator=(SyncStatusStream&& other) noexcept {
  if (this != &other) {
    // The old subscription must end before its key and registry are overwritten, or its queue
    // would stay registered and go on filling. The move empties the other stream's weak pointer,
    // so its later cancel() does nothing.
    cancel();
    queue_ = std::move(other.queue_);
    registry_ = std::move(other.registry_);
    key_ = other.key_;
  }
  return *this;
}

std::optional<TabrelSyncStatus> SyncStatusStream::next(std::chrono::milliseconds timeout) {
  if (!queue_) return std::nullopt;
  MutexLock lock(queue_->mutex);
  // The predicate covers spurious wake-ups; with a timeout of 0 it answers at once, which
  // tryNext() relies on.
  bool ready = queue_->arrived.wait_for(lock, timeout,
                                        [this]() PELLARY_REQUIRES(queue_->mutex) { return !queue_->statuses.empty(); });
  if (!ready) return std::nullopt;
  TabrelSyncStatus status = std::move(queue_->statuses.front());
  queue_->statuses.pop_front();
  return status;
}

std::optional<TabrelSyncStatus> SyncStatusStream::tryNext() {
  return next(std::chrono::milliseconds(0));
}

void SyncStatusStream::cancel() {
  // Declared before the lock and so released after it: the mutex outlives its guard even if the
  // hub goes away meanwhile.
  auto registry = std::exchange(registry_, {}).lock();
  if (!registry) return;
  MutexLock lock(registry->lock);
  registry->continuations.erase(key_);
}

SyncStatusHub::SyncStatusHub() : registry_(std::make_shared<sync_detail::StatusRegistry>()) {}

SyncStatusStream SyncStatusHub::subscribe() {
  const Uuid key = Uuid::random();
  auto queue = std::make_shared<sync_detail::StatusQueue>();
  {
    MutexLock lock(registry_->lock);
    registry_->continuations.emplace(key, queue);
    queue->push(registry_->latest);
  }
  return SyncStatusStream(std::move(queue), registry_, key);
}

void SyncStatusHub::publish(const TabrelSyncStatus& status) {
  MutexLock lock(registry_->lock);
  registry_->latest = status;
  for (const auto& [key, queue] : registry_->continuations) queue->push(status);
}

TabrelSyncStatus SyncStatusHub::latest() const {
  MutexLock lock(registry_->lock);
  return registry_->latest;
}

std::size_t SyncStatusHub::subscriberCount() const {
  MutexLock lock(registry_->lock);
  return registry_->continuations.size();
}

}  // namespace pellary
