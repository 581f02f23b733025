#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/foundation/export.h"
#include "core/foundation/mutex.h"

namespace pellary {

// Thrown where a cancelled operation stops; the one cancellation error.
class PELLARY_CORE_EXPORT OperationCancelled : public std::runtime_error {
 public:
  OperationCancelled() : std::runtime_error("The operation was cancelled.") {}
};

// A shared flag: any copy can cancel, every copy sees it. Waits on a token end
// early when it is cancelled.
class PELLARY_CORE_EXPORT CancellationToken {
 public:
  CancellationToken() : state_(std::make_shared<State>()) {}

  void cancel() const;
  bool isCancelled() const;
  void throwIfCancelled() const {
    if (isCancelled()) throw OperationCancelled();
  }

  // Sleeps for the duration, or less when cancelled; returns false when cancelled.
  bool waitFor(std::chrono::nanoseconds duration) const;

  // Runs `handler` once on cancellation (at once when already cancelled).
  void onCancel(std::function<void()> handler) const;

  friend bool operator==(const CancellationToken& a, const CancellationToken& b) { return a.state_ == b.state_; }

 private:
  struct State {
    mutable Mutex mutex;
    std::condition_variable_any changed;
    bool cancelled PELLARY_GUARDED_BY(mutex) = false;
    std::vector<std::function<void()>> handlers PELLARY_GUARDED_BY(mutex);
  };
  std::shared_ptr<State> state_;
};

}  // namespace pellary
