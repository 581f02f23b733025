#include "app/shell/automation/serial_background_runner.h"

#include <QThreadPool>
#include <utility>

namespace pellary::app {

SerialBackgroundRunner::SerialBackgroundRunner() : state_(std::make_shared<State>()) {}

void SerialBackgroundRunner::run(std::function<void()> task) {
  bool start = false;
  {
    MutexLock lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    start = !std::exchange(state_->draining, true);
  }
  if (start) QThreadPool::globalInstance()->start([state = state_] { drain(state); });
}

void SerialBackgroundRunner::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> task;
    {
      MutexLock lock(state->mutex);
      if (state->tasks.empty()) {
        state->draining = false;
        return;
      }
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    try {
      task();
    } catch (...) {
      // The task's own business: it reports what it wants to.
    }
  }
}

}  // namespace pellary::app
