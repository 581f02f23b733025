#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "core/foundation/mutex.h"

namespace pellary::app {

// A repeating timer of a queue; cancelling (or destroying) it stops further
// ticks. A tick already running finishes.
class DispatchTimer {
 public:
  virtual ~DispatchTimer() = default;
  virtual void cancel() = 0;
};

// Runs tasks one at a time, in the order given.
class DispatchQueue {
 public:
  virtual ~DispatchQueue() = default;

  virtual void async(std::function<void()> task) = 0;
  // Calls `handler` on the queue every `interval`, the first time one interval
  // from now; a tick may come up to `leeway` late.
  virtual std::unique_ptr<DispatchTimer> scheduleRepeating(std::chrono::milliseconds interval,
                                                           std::chrono::milliseconds leeway,
                                                           std::function<void()> handler) = 0;

  // Runs the task on the queue and waits for its result. Never call it from a
  // task of the same queue.
  template <class F>
  auto sync(F&& task) -> std::invoke_result_t<F> {
    using Result = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    async([promise, task = std::forward<F>(task)]() mutable {
      try {
        if constexpr (std::is_void_v<Result>) {
          task();
          promise->set_value();
        } else {
          promise->set_value(task());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return future.get();
  }
};

// A DispatchQueue on a thread of its own. Destroying it drops the tasks not
// yet started and waits for the running one.
class ThreadDispatchQueue final : public DispatchQueue {
 public:
  explicit ThreadDispatchQueue(std::string label);
  ~ThreadDispatchQueue() override;

  ThreadDispatchQueue(const ThreadDispatchQueue&) = delete;
  ThreadDispatchQueue& operator=(const ThreadDispatchQueue&) = delete;

  void async(std::function<void()> task) override;
  std::unique_ptr<DispatchTimer> scheduleRepeating(std::chrono::milliseconds interval, std::chrono::milliseconds leeway,
                                                   std::function<void()> handler) override;

  const std::string& label() const { return state_->label; }

 private:
  using SteadyClock = std::chrono::steady_clock;
  struct Timer {
    std::chrono::milliseconds interval;
    SteadyClock::time_point due;
    std::shared_ptr<std::function<void()>> handler;
  };
  struct State {
    std::string label;
    Mutex mutex;
    std::condition_variable_any changed;
    std::deque<std::function<void()>> tasks PELLARY_GUARDED_BY(mutex);
    std::map<std::uint64_t, Timer> timers PELLARY_GUARDED_BY(mutex);
    std::uint64_t nextTimerId PELLARY_GUARDED_BY(mutex) = 0;
    bool stopping PELLARY_GUARDED_BY(mutex) = false;
  };
  class Handle;

  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace pellary::app
