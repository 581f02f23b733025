/*
 * Carries hotkey presses from the publishing thread to a reader through a queue that both sides
 * hold. subscribe() creates the queue and a callback that pushes into it, while next() and
 * tryNext() take from its front. One mutex guards the queue and its closed flag, and a condition
 * variable wakes waiting readers when either changes. A closed queue is never reopened.
 */
#include "core/automation/hotkey_action_stream.h"

#include <condition_variable>
#include <deque>
#include <utility>

#include "core/foundation/mutex.h"

namespace pellary {

struct HotkeyActionStream::Buffer {
  mutable Mutex mutex;
  std::condition_variable_any changed;
  std::deque<HotkeyAction> actions PELLARY_GUARDED_BY(mutex);
  bool closed PELLARY_GUARDED_BY(mutex) = false;

  void push(HotkeyAction action) {
    {
      MutexLock lock(mutex);
      if (closed) return;
      actions.push_back(action);
    }
    changed.notify_all();
  }

  std::optional<HotkeyAction> popFront() PELLARY_REQUIRES(mutex) {
    if (closed || actions.empty()) return std::nullopt;
    const HotkeyAction action = actions.front();
    actions.pop_front();
    return action;
  }
};

HotkeyActionStream::HotkeyActionStream(std::shared_ptr<Buffer> buffer, Subscription subscription)
    : buffer_(std::move(buffer)), subscription_(std::move(subscription)) {}

HotkeyActionStream& HotkeyActionStream::operator=(HotkeyActionStream&& other) noexcept {
  if (this != &other) {
    // Moving the members alone would leave a reader waiting on the old buffer asleep, so that
    // buffer is closed first. The source ends with a null buffer and reads as closed.
    close();
    buffer_ = std::move(other.buffer_);
    subscription_ = std::move(other.subscription_);
  }
  return *this;
}

HotkeyActionStream::~HotkeyActionStream() {
  close();
}

std::optional<HotkeyAction> HotkeyActionStream::next() {
  if (!buffer_) return std::nullopt;
  MutexLock lock(buffer_->mutex);
  // The condition is checked again under the lock after each wake-up, so a reader whose press was
  // taken by another goes back to waiting.
  buffer_->changed.wait(
      lock, [this]() PELLARY_REQUIRES(buffer_->mutex) { return buffer_->closed || !buffer_->actions.empty(); });
  return buffer_->popFront();
}

std::optional<HotkeyAction> HotkeyActionStream::next(std::chrono::nanoseconds timeout) {
  if (!buffer_) return std::nullopt;
  MutexLock lock(buffer_->mutex);
  buffer_->changed.wait_for(lock, timeout, [this]() PELLARY_REQUIRES(buffer_->mutex) {
    return buffer_->closed || !buffer_->actions.empty();
  });
  return buffer_->popFront();
}

std::optional<HotkeyAction> HotkeyActionStream::tryNext() {
  if (!buffer_) return std::nullopt;
  MutexLock lock(buffer_->mutex);
  return buffer_->popFront();
}

void HotkeyActionStream::close() {
  if (!buffer_) return;
  {
    MutexLock lock(buffer_->mutex);
    if (buffer_->closed) return;
    buffer_->closed = true;
    buffer_->actions.clear();
  }
  buffer_->changed.notify_all();
  // Dropped after the mutex is released, because a push() under way may still need it; that push
  // then finds the buffer closed and stores nothing.
  subscription_.reset();
}

bool HotkeyActionStream::isClosed() const {
  if (!buffer_) return true;
  MutexLock lock(buffer_->mutex);
  return buffer_->closed;
}

HotkeyActionStream HotkeyActionBroadcaster::subscribe() {
  auto buffer = std::make_shared<HotkeyActionStream::Buffer>();
  // The callback owns a share of the buffer, so the buffer outlives the stream while a push is
  // still running.
  Subscription subscription = presses_.subscribe([buffer](const HotkeyAction& action) { buffer->push(action); });
  return HotkeyActionStream(std::move(buffer), std::move(subscription));
}

}  // namespace pellary
