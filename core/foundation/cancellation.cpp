/*
 * Implements a one-way flag shared by all copies of a token. The first cancel sets it, wakes the
 * waiters and runs the handlers; later ones return at once.
 */
#include "core/foundation/cancellation.h"

namespace pellary {

void CancellationToken::cancel() const {
  std::vector<std::function<void()>> handlers;
  {
    MutexLock lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    handlers.swap(state_->handlers);
  }
  state_->changed.notify_all();
  // Runs without the lock, so a handler may use the same token.
  for (auto& handler : handlers) handler();
}

bool CancellationToken::isCancelled() const {
  MutexLock lock(state_->mutex);
  return state_->cancelled;
}

bool CancellationToken::waitFor(std::chrono::nanoseconds duration) const {
  MutexLock lock(state_->mutex);
  return !state_->changed.wait_for(lock, duration, [&]() PELLARY_REQUIRES(state_->mutex) { return state_->cancelled; });
}

void CancellationToken::onCancel(std::function<void()> handler) const {
  {
    // Check and registration share one lock, so a handler is either taken by cancel or run below,
    // never both.
    MutexLock lock(state_->mutex);
    if (!state_->cancelled) {
      state_->handlers.push_back(std::move(handler));
      return;
    }
  }
  handler();
}

}  // namespace pellary
