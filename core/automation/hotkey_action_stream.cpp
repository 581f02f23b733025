#include "core/automation/hotkey_action_stream.h"

#include <condition_variable>
#include <utility>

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

HotkeyActionStream::HotkeyActionStream(std::shared_ptr<Buffer> buffer,
                                       std::weak_ptr<HotkeyActionBroadcaster> broadcaster, Uuid id)
    : buffer_(std::move(buffer)), broadcaster_(std::move(broadcaster)), id_(id) {}

HotkeyActionStream::HotkeyActionStream(HotkeyActionStream&& other) noexcept
    : buffer_(std::move(other.buffer_)), broadcaster_(std::move(other.broadcaster_)), id_(other.id_) {}

HotkeyActionStream& HotkeyActionStream::operator=(HotkeyActionStream&& other) noexcept {
  if (this != &other) {
    close();
    buffer_ = std::move(other.buffer_);
    broadcaster_ = std::move(other.broadcaster_);
    id_ = other.id_;
  }
  return *this;
}

HotkeyActionStream::~HotkeyActionStream() {
  close();
}

std::optional<HotkeyAction> HotkeyActionStream::next() {
  if (!buffer_) return std::nullopt;
  MutexLock lock(buffer_->mutex);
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
  if (auto broadcaster = broadcaster_.lock()) broadcaster->remove(id_);
}

bool HotkeyActionStream::isClosed() const {
  if (!buffer_) return true;
  MutexLock lock(buffer_->mutex);
  return buffer_->closed;
}

HotkeyActionStream HotkeyActionBroadcaster::subscribe() {
  auto buffer = std::make_shared<HotkeyActionStream::Buffer>();
  const Uuid id = Uuid::random();
  {
    MutexLock lock(mutex_);
    buffers_.emplace(id, buffer);
  }
  return HotkeyActionStream(std::move(buffer), weak_from_this(), id);
}

void HotkeyActionBroadcaster::broadcast(HotkeyAction action) const {
  std::vector<std::shared_ptr<HotkeyActionStream::Buffer>> buffers;
  {
    MutexLock lock(mutex_);
    buffers.reserve(buffers_.size());
    for (const auto& [id, buffer] : buffers_) buffers.push_back(buffer);
  }
  for (const auto& buffer : buffers) buffer->push(action);
}

std::size_t HotkeyActionBroadcaster::subscriberCount() const {
  MutexLock lock(mutex_);
  return buffers_.size();
}

void HotkeyActionBroadcaster::remove(const Uuid& id) {
  std::shared_ptr<HotkeyActionStream::Buffer> removed;
  {
    MutexLock lock(mutex_);
    const auto it = buffers_.find(id);
    if (it == buffers_.end()) return;
    removed = std::move(it->second);
    buffers_.erase(it);
  }
  // `removed` is released here, after the lock.
}

}  // namespace pellary
