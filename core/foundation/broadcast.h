#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "core/foundation/mutex.h"

namespace pellary {

// RAII handle of one subscription: destroying or resetting it unsubscribes.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

// A stream of values fanned out to every subscriber, delivered on the
// publisher's thread. A subscriber may unsubscribe (or subscribe others) from
// inside its own callback: delivery works on a copy of the subscriber table,
// and the table's lock is never held while a callback runs.
template <class T>
class Broadcast {
 public:
  using ValueHandler = std::function<void(const T&)>;
  // Called once when the stream ends: with nullptr when it finished, with the
  // failure otherwise.
  using CompletionHandler = std::function<void(std::exception_ptr)>;

  Broadcast() : state_(std::make_shared<State>()) {}

  Subscription subscribe(ValueHandler onValue, CompletionHandler onCompletion = {}) {
    std::uint64_t id;
    {
      MutexLock lock(state_->mutex);
      id = state_->nextId++;
      state_->subscribers.emplace(
          id, std::make_shared<Subscriber>(Subscriber{std::move(onValue), std::move(onCompletion)}));
    }
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id] {
      if (auto state = weak.lock()) {
        MutexLock lock(state->mutex);
        state->subscribers.erase(id);
      }
    });
  }

  void publish(const T& value) const {
    for (const auto& subscriber : snapshot()) {
      if (subscriber->onValue) subscriber->onValue(value);
    }
  }

  // Ends every current subscription, with nullptr (finished) or a failure.
  void complete(std::exception_ptr failure = nullptr) {
    std::map<std::uint64_t, std::shared_ptr<Subscriber>> ended;
    {
      MutexLock lock(state_->mutex);
      ended.swap(state_->subscribers);
    }
    for (const auto& [id, subscriber] : ended) {
      if (subscriber->onCompletion) subscriber->onCompletion(failure);
    }
  }

  std::size_t subscriberCount() const {
    MutexLock lock(state_->mutex);
    return state_->subscribers.size();
  }

 private:
  struct Subscriber {
    ValueHandler onValue;
    CompletionHandler onCompletion;
  };
  struct State {
    mutable Mutex mutex;
    std::uint64_t nextId PELLARY_GUARDED_BY(mutex) = 0;
    std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers PELLARY_GUARDED_BY(mutex);
  };

  std::vector<std::shared_ptr<Subscriber>> snapshot() const {
    MutexLock lock(state_->mutex);
    std::vector<std::shared_ptr<Subscriber>> out;
    out.reserve(state_->subscribers.size());
    for (const auto& [id, s] : state_->subscribers) out.push_back(s);
    return out;
  }

  std::shared_ptr<State> state_;
};

}  // namespace pellary
