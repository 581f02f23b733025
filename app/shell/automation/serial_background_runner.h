#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "core/foundation/mutex.h"

namespace pellary::app {

// Runs tasks one at a time, in the order given, on the application's thread
// pool. It owns no thread, so letting it go never waits for a task: a task may
// itself wait for the GUI thread (a clipboard write). A task's exception is
// dropped. Thread-safe.
class SerialBackgroundRunner {
 public:
  SerialBackgroundRunner();

  void run(std::function<void()> task);

 private:
  struct State {
    Mutex mutex;
    std::deque<std::function<void()>> tasks PELLARY_GUARDED_BY(mutex);
    bool draining PELLARY_GUARDED_BY(mutex) = false;
  };
  static void drain(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace pellary::app
