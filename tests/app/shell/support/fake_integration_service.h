/*
 * Stands in for the integration service: the code under test calls it from its own threads while
 * the test sets the answers and reads the logs from another. A call takes the mutex and logs
 * itself first, and only then waits, throws or answers, so a call that is held or fails is in the
 * log all the same. One condition variable serves both directions: a new call wakes
 * waitForCalls(), and lifting the hold wakes the searches.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/automation/integration_service.h"
#include "core/foundation/cancellation.h"

namespace pellary::app::testing {

// An integration service that records each call with the thread it ran on,
// answers with what the test set, throws `failure` when set, can hold
// searches until released (a slow call) and can end a search when another
// starts. Thread-safe.
class FakeIntegrationService final : public PellaryIntegrationServicing {
 public:
  std::vector<IntegrationSearchEntry> searchTabrel(const std::string& query, std::int64_t limit) override {
    std::unique_lock lock(mutex_);
    record(lock, "search " + query + " " + std::to_string(limit));
    const std::uint64_t generation = ++searchGeneration_;
    // The generation tells a search whether a later one has begun: the first search takes 1, a
    // second moves the counter to 2, and the first then sees 1 != 2 and throws OperationCancelled.
    // The wait below gives up the mutex, which is what lets that second search in.
    auto ended = [&] { return endEarlierSearches_ && generation != searchGeneration_; };
    changed_.wait(lock, [&] { return !holdSearches_ || ended(); });
    if (ended()) throw OperationCancelled();
    throwIfAsked();
    return entries_;
  }
  void setClipboardToEntry(std::int64_t index) override {
    std::unique_lock lock(mutex_);
    record(lock, "set " + std::to_string(index));
    throwIfAsked();
  }
  void clearTabrel() override {
    std::unique_lock lock(mutex_);
    record(lock, "clear");
    throwIfAsked();
  }
  bool toggleIncognito() override {
    std::unique_lock lock(mutex_);
    record(lock, "toggle");
    // Throws before the flip, so a failed toggle leaves the state as it was.
    throwIfAsked();
    incognito_ = !incognito_;
    return incognito_;
  }
  void saveCurrentClipboardAsSnippet(const std::optional<std::string>& title) override {
    std::unique_lock lock(mutex_);
    record(lock, "snippet " + title.value_or("(none)"));
    throwIfAsked();
  }
  void saveServiceInput(const ServiceClipboardInput& input) override {
    std::unique_lock lock(mutex_);
    record(lock, "input");
    // Kept before the throw, so a failing save still shows its input.
    inputs_.push_back(input);
    throwIfAsked();
  }

  void setEntries(std::vector<IntegrationSearchEntry> entries) {
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
  }
  void setFailure(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  void holdSearches(bool hold) {
    {
      std::lock_guard lock(mutex_);
      holdSearches_ = hold;
    }
    changed_.notify_all();
  }
  // As the search engine does: a search that starts ends the one in flight.
  void endEarlierSearches(bool end) {
    // Wakes no search by itself; one already held looks again at the next notify, such as that of
    // a new call.
    std::lock_guard lock(mutex_);
    endEarlierSearches_ = end;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  std::vector<ServiceClipboardInput> inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
  }
  // Waits until `count` calls have been made.
  bool waitForCalls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    std::unique_lock lock(mutex_);
    // False when the time runs out first. The log is never cleared, so `count` is the total since
    // construction.
    return changed_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
  }

 private:
  // The lock goes unused here, but asking for it makes the caller show that it holds the mutex.
  // Both lists grow together, so calls_[i] ran on threads_[i].
  void record(std::unique_lock<std::mutex>&, std::string call) {
    calls_.push_back(std::move(call));
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  void throwIfAsked() const {
    if (failure_) std::rethrow_exception(failure_);
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<IntegrationSearchEntry> entries_;
  std::exception_ptr failure_;
  bool holdSearches_ = false;
  bool endEarlierSearches_ = false;
  std::uint64_t searchGeneration_ = 0;
  bool incognito_ = false;
  std::vector<std::string> calls_;
  std::vector<std::thread::id> threads_;
  std::vector<ServiceClipboardInput> inputs_;
};

}  // namespace pellary::app::testing
