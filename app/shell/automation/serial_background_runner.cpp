/*
 * Makes a serial queue out of an executor that may use many threads. The first task added to an
 * idle queue starts one drain, which takes tasks until none are left; later tasks just join the
 * queue. The shared State keeps the queue alive for a drain that outlasts the runner.
 */
#include "app/shell/automation/serial_background_runner.h"

#include <QThreadPool>
#include <utility>

namespace pellary::app {

SerialBackgroundRunner::SerialBackgroundRunner(Executor executor, std::size_t capacity)
    : state_(std::make_shared<State>()), executor_(std::move(executor)), capacity_(capacity) {
  if (!executor_) {
    executor_ = [](std::function<void()> task) { QThreadPool::globalInstance()->start(std::move(task)); };
  }
}

void SerialBackgroundRunner::run(std::function<void()> task) {
  add(std::move(task), unlimited);
}

bool SerialBackgroundRunner::tryRun(std::function<void()> task) {
  return add(std::move(task), capacity_);
}

bool SerialBackgroundRunner::add(std::function<void()> task, std::size_t capacity) {
  bool start = false;
  {
    MutexLock lock(state_->mutex);
    // While draining, the running task has left the queue already.
    if (state_->tasks.size() >= capacity) return false;
    state_->tasks.push_back(std::move(task));
    start = !std::exchange(state_->draining, true);
  }
  // Called without the lock, since an executor that runs its task at once would enter drain and
  // lock the same mutex.
  if (start) executor_([state = state_] { drain(state); });
  return true;
}

void SerialBackgroundRunner::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> task;
    {
      MutexLock lock(state->mutex);
      if (state->tasks.empty()) {
        // Cleared under the lock that saw the queue empty, so a task added next starts a new drain
        // and is not left behind.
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
