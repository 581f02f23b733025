#pragma once

#include <chrono>
#include <thread>
#include <utility>

namespace pellary::testing {

// Polls the condition until it holds or the time is up; `idle` runs between
// two polls. True when the condition held.
template <class Condition, class Idle>
bool waitFor(Condition condition, std::chrono::milliseconds limit, Idle idle) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    idle();
  }
  return true;
}

// For conditions that other threads make true.
template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return waitFor(std::move(condition), limit, [] { std::this_thread::yield(); });
}

}  // namespace pellary::testing
