#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>

#include "core/foundation/mutex.h"

namespace pellary::app {

// Runs tasks one at a time, in the order given, on the application's thread
// pool (or through the executor given). It owns no thread, so letting it go
// never waits for a task: a task may itself wait for the GUI thread (a
// clipboard write). A task's exception is dropped. Thread-safe.
class SerialBackgroundRunner {
 public:
  using Executor = std::function<void(std::function<void()>)>;
  static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

  // At most `capacity` tasks wait behind the one running.
  explicit SerialBackgroundRunner(Executor executor = {}, std::size_t capacity = unlimited);

  void run(std::function<void()> task);
  // As run, unless `capacity` tasks wait already: then nothing is queued and
  // the answer is false.
  bool tryRun(std::function<void()> task);

 private:
  struct State {
    Mutex mutex;
    std::deque<std::function<void()>> tasks PELLARY_GUARDED_BY(mutex);
    bool draining PELLARY_GUARDED_BY(mutex) = false;
  };
  bool add(std::function<void()> task, std::size_t capacity);
  static void drain(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  Executor executor_;
  std::size_t capacity_;
};

}  // namespace pellary::app
