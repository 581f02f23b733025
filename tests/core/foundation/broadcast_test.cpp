/*
 * Exercises callback delivery through Broadcast, where a Subscription's lifetime decides who is
 * called, and CancellationToken, whose copies share one state across threads. Both run handlers
 * that change the test's local variables.
 */
#include "core/foundation/broadcast.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/foundation/cancellation.h"

namespace pellary {
namespace {

TEST(Broadcast, DeliversToEverySubscriberUntilItsSubscriptionEnds) {
  Broadcast<int> broadcast;
  std::vector<int> a, b;
  Subscription first = broadcast.subscribe([&](const int& v) { a.push_back(v); });
  {
    // Ends with the inner block, so b misses the second value.
    Subscription second = broadcast.subscribe([&](const int& v) { b.push_back(v); });
    broadcast.publish(1);
  }
  broadcast.publish(2);
  first.reset();
  broadcast.publish(3);
  EXPECT_EQ(a, (std::vector<int>{1, 2}));
  EXPECT_EQ(b, (std::vector<int>{1}));
  EXPECT_EQ(broadcast.subscriberCount(), 0u);
}

TEST(Broadcast, ASubscriberMayUnsubscribeItselfWhileBeingCalled) {
  Broadcast<int> broadcast;
  int calls = 0;
  // Declared before subscribing because the handler captures it by reference and resets it in the
  // middle of a publish.
  Subscription self;
  self = broadcast.subscribe([&](const int&) {
    ++calls;
    self.reset();
  });
  broadcast.publish(1);
  broadcast.publish(2);
  EXPECT_EQ(calls, 1);
}

TEST(Broadcast, CompletionEndsEverySubscriptionWithItsFailure) {
  Broadcast<int> broadcast;
  std::exception_ptr seen;
  bool completed = false;
  Subscription s = broadcast.subscribe([](const int&) {},
                                       [&](std::exception_ptr e) {
                                         completed = true;
                                         seen = e;
                                       });
  // Completing hands over the exception and also drops the subscriber, though s is still held.
  broadcast.complete(std::make_exception_ptr(std::runtime_error("fetch failed")));
  EXPECT_TRUE(completed);
  EXPECT_THROW(std::rethrow_exception(seen), std::runtime_error);
  EXPECT_EQ(broadcast.subscriberCount(), 0u);
}

TEST(CancellationToken, CancelWakesAWaitAndRunsHandlersOnce) {
  CancellationToken token;
  int handlerRuns = 0;
  token.onCancel([&] { ++handlerRuns; });
  std::thread canceller([token] { token.cancel(); });
  // False means cancelled before the time ran out. It holds whether the cancel comes before or
  // during the wait; the hour is only an upper bound.
  EXPECT_FALSE(token.waitFor(std::chrono::hours(1)));
  canceller.join();
  token.cancel();
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_THROW(token.throwIfCancelled(), OperationCancelled);
  bool late = false;
  // On a token already cancelled, the handler runs within this call.
  token.onCancel([&] { late = true; });
  EXPECT_TRUE(late);
}

}  // namespace
}  // namespace pellary
