#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "app/runtime/dispatch_queue.h"

namespace pellary::app::testing {

// A queue the test drives: timers tick only when told; tasks run at once
// (inline) or when the test drains them.
class ManualDispatchQueue final : public DispatchQueue {
 public:
  explicit ManualDispatchQueue(bool runsInline) : state_(std::make_shared<State>()), runsInline_(runsInline) {}

  void async(std::function<void()> task) override {
    if (auto hook = std::exchange(beforeNextAsync, nullptr)) hook();
    if (runsInline_) {
      task();
    } else {
      state_->tasks.push_back(std::move(task));
    }
  }

  std::unique_ptr<DispatchTimer> scheduleRepeating(std::chrono::milliseconds interval, std::chrono::milliseconds,
                                                   std::function<void()> handler) override {
    lastInterval = interval;
    std::uint64_t id = state_->nextId++;
    state_->timers.emplace(id, std::move(handler));
    return std::make_unique<Timer>(state_, id);
  }

  // One tick of every live timer.
  void tick() {
    std::map<std::uint64_t, std::function<void()>> timers = state_->timers;
    for (auto& [id, handler] : timers) {
      if (state_->timers.contains(id)) handler();
    }
  }

  void drain() {
    while (!state_->tasks.empty()) {
      auto task = std::move(state_->tasks.front());
      state_->tasks.pop_front();
      task();
    }
  }

  std::size_t liveTimers() const { return state_->timers.size(); }
  std::size_t pendingTasks() const { return state_->tasks.size(); }
  std::chrono::milliseconds lastInterval{0};
  // Runs once, as the next task is handed over: what its giver holds then.
  std::function<void()> beforeNextAsync;

 private:
  struct State {
    std::deque<std::function<void()>> tasks;
    std::map<std::uint64_t, std::function<void()>> timers;
    std::uint64_t nextId = 0;
  };
  class Timer final : public DispatchTimer {
   public:
    Timer(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    ~Timer() override { cancel(); }
    void cancel() override {
      if (auto state = state_.lock()) state->timers.erase(id_);
    }

   private:
    std::weak_ptr<State> state_;
    std::uint64_t id_;
  };

  std::shared_ptr<State> state_;
  bool runsInline_;
};

}  // namespace pellary::app::testing
