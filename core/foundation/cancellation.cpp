#include "core/foundation/cancellation.h"

namespace pellary {

void CancellationToken::cancel() const {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    handlers.swap(state_->handlers);
  }
  state_->changed.notify_all();
  for (auto& handler : handlers) handler();
}

bool CancellationToken::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool CancellationToken::waitFor(std::chrono::nanoseconds duration) const {
  std::unique_lock lock(state_->mutex);
  return !state_->changed.wait_for(lock, duration, [&] { return state_->cancelled; });
}

void CancellationToken::onCancel(std::function<void()> handler) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      state_->handlers.push_back(std::move(handler));
      return;
    }
  }
  handler();
}

}  // namespace pellary
