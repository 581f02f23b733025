/*
 * Runs queued tasks and repeating timer ticks one at a time on a single worker thread. Callers put
 * work into the shared State under its mutex and signal `changed`; the loop in run() takes it out,
 * releases the lock and calls it. Waiting tasks go before due timers. The worker holds its own
 * reference to State and a timer handle only a weak one, so both can outlive the queue object.
 */
#include "app/runtime/dispatch_queue.h"

#include <pthread.h>

#include <algorithm>

namespace pellary::app {

class ThreadDispatchQueue::Handle final : public DispatchTimer {
 public:
  Handle(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  ~Handle() override { cancel(); }

  // Cancelling twice, or after State is gone, does nothing: the weak pointer no longer locks.
  void cancel() override {
    if (auto state = state_.lock()) {
      MutexLock lock(state->mutex);
      state->timers.erase(id_);
    }
    state_.reset();
  }

 private:
  std::weak_ptr<State> state_;
  std::uint64_t id_;
};

ThreadDispatchQueue::ThreadDispatchQueue(std::string label) : state_(std::make_shared<State>()) {
  state_->label = std::move(label);
  thread_ = std::thread([state = state_] { run(state); });
  // Thread names are limited to 15 bytes.
  pthread_setname_np(thread_.native_handle(), state_->label.substr(0, 15).c_str());
}

ThreadDispatchQueue::~ThreadDispatchQueue() {
  {
    MutexLock lock(state_->mutex);
    state_->stopping = true;
    // Dropping an unstarted sync() task destroys its promise, so the waiting caller gets a
    // broken_promise error instead of hanging.
    state_->tasks.clear();
    state_->timers.clear();
  }
  state_->changed.notify_all();
  // The last owner may be one of the queue's own tasks.
  if (thread_.get_id() == std::this_thread::get_id()) {
    // A thread cannot join itself. The detached one still holds State and leaves at its next look
    // at `stopping`.
    thread_.detach();
  } else {
    thread_.join();
  }
}

void ThreadDispatchQueue::async(std::function<void()> task) {
  {
    MutexLock lock(state_->mutex);
    if (state_->stopping) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->changed.notify_all();
}

std::unique_ptr<DispatchTimer> ThreadDispatchQueue::scheduleRepeating(std::chrono::milliseconds interval,
                                                                      std::chrono::milliseconds /*leeway*/,
                                                                      std::function<void()> handler) {
  std::uint64_t id = 0;
  {
    MutexLock lock(state_->mutex);
    id = state_->nextTimerId++;
    state_->timers.emplace(id, Timer{interval, SteadyClock::now() + interval,
                                     std::make_shared<std::function<void()>>(std::move(handler))});
  }
  state_->changed.notify_all();
  return std::make_unique<Handle>(state_, id);
}

void ThreadDispatchQueue::run(const std::shared_ptr<State>& state) {
  MutexLock lock(state->mutex);
  for (;;) {
    if (state->stopping) return;
    if (!state->tasks.empty()) {
      std::function<void()> task = std::move(state->tasks.front());
      state->tasks.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    // One clock reading serves both the due check and the catch-up: with a 100 ms interval, due at
    // 1000 and now 1350, due moves to 1400 and the handler runs once.
    auto now = SteadyClock::now();
    auto next = std::min_element(state->timers.begin(), state->timers.end(),
                                 [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    if (next == state->timers.end()) {
      state->changed.wait(lock);
      continue;
    }
    if (next->second.due > now) {
      // A copy: the wait reads the time after releasing the lock, when the
      // timer may be gone.
      const SteadyClock::time_point due = next->second.due;
      state->changed.wait_until(lock, due);
      continue;
    }
    // Ticks missed while the queue was busy collapse into one.
    Timer& timer = next->second;
    while (timer.due <= now) timer.due += timer.interval;
    // This copy keeps the handler alive if the timer is cancelled while it runs unlocked.
    std::shared_ptr<std::function<void()>> handler = timer.handler;
    lock.unlock();
    (*handler)();
    lock.lock();
  }
}

}  // namespace pellary::app
