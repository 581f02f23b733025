#include "core/sync/sync_status_hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace pellary {
namespace {

using namespace std::chrono_literals;

TabrelSyncStatus numbered(std::int64_t n) {
  TabrelSyncStatus status;
  status.state = TabrelSyncState::idle;
  status.localCount = n;
  return status;
}

std::vector<std::int64_t> drain(SyncStatusStream& stream) {
  std::vector<std::int64_t> seen;
  while (auto status = stream.tryNext()) seen.push_back(status->localCount);
  return seen;
}

TEST(SyncStatusHub, FirstSubscriberGetsTheInitialStatusOnce) {
  SyncStatusHub hub;
  auto stream = hub.subscribe();
  EXPECT_EQ(stream.tryNext(), TabrelSyncStatus{});
  EXPECT_FALSE(stream.tryNext().has_value());
}

TEST(SyncStatusHub, LateSubscriberStartsAtTheLatestThenFollowsInOrder) {
  SyncStatusHub hub;
  for (std::int64_t n : {1, 2, 3}) hub.publish(numbered(n));
  auto stream = hub.subscribe();
  hub.publish(numbered(4));
  hub.publish(numbered(5));
  EXPECT_EQ(drain(stream), (std::vector<std::int64_t>{3, 4, 5}));
}

TEST(SyncStatusHub, PublishingWithoutSubscribersOnlyReplacesTheLatest) {
  SyncStatusHub hub;
  hub.publish(numbered(7));
  EXPECT_EQ(hub.latest(), numbered(7));
  EXPECT_EQ(hub.subscriberCount(), 0u);
}

TEST(SyncStatusHub, DroppedSubscriberGetsNothingMore) {
  SyncStatusHub hub;
  auto kept = hub.subscribe();
  auto dropped = std::make_unique<SyncStatusStream>(hub.subscribe());
  auto cancelled = hub.subscribe();
  EXPECT_EQ(hub.subscriberCount(), 3u);

  dropped.reset();
  cancelled.cancel();
  EXPECT_EQ(hub.subscriberCount(), 1u);
  drain(cancelled);
  hub.publish(numbered(1));
  EXPECT_FALSE(cancelled.tryNext().has_value());
  EXPECT_EQ(drain(kept), (std::vector<std::int64_t>{0, 1}));
}

TEST(SyncStatusHub, StreamThatOutlivesItsHubEndsQuietly) {
  auto hub = std::make_unique<SyncStatusHub>();
  auto stream = hub->subscribe();
  hub->publish(numbered(1));
  hub.reset();
  EXPECT_EQ(drain(stream), (std::vector<std::int64_t>{0, 1}));
  stream.cancel();  // the hub is gone: nothing to remove, no crash
}

TEST(SyncStatusHub, WaitingReaderWakesOnPublication) {
  SyncStatusHub hub;
  auto stream = hub.subscribe();
  ASSERT_TRUE(stream.tryNext().has_value());
  std::thread publisher([&hub] {
    std::this_thread::sleep_for(20ms);
    hub.publish(numbered(9));
  });
  auto status = stream.next(10s);
  publisher.join();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->localCount, 9);
}

// Publishers and subscribers race; every subscriber must see the latest
// status as of its arrival, then exactly the later publications in the one
// order the reference subscriber (there before anything) saw.
TEST(SyncStatusHub, ConcurrentSubscribersSeeOneOrderWithoutGapsOrRepeats) {
  constexpr int publishers = 4;
  constexpr int perPublisher = 500;
  constexpr int subscribers = 8;
  SyncStatusHub hub;
  auto reference = hub.subscribe();

  std::atomic<bool> go{false};
  std::atomic<int> publishing{publishers};
  std::vector<std::thread> threads;
  for (int p = 0; p < publishers; ++p) {
    threads.emplace_back([&, p] {
      while (!go) std::this_thread::yield();
      for (int i = 1; i <= perPublisher; ++i) hub.publish(numbered(p * perPublisher + i));
      --publishing;
    });
  }
  std::vector<std::vector<std::int64_t>> seen(subscribers);
  for (int s = 0; s < subscribers; ++s) {
    threads.emplace_back([&, s] {
      while (!go) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(200 * s));
      auto stream = hub.subscribe();
      // Read some while publications go on, then drop out for a while and
      // read the rest: the queue keeps everything meanwhile.
      for (int i = 0; i < 50; ++i) {
        if (auto status = stream.next(1ms)) seen[s].push_back(status->localCount);
      }
      std::this_thread::sleep_for(5ms);
      // A slow machine may pause the publishers longer than one wait: read
      // until they are done and the queue is empty.
      for (;;) {
        if (auto status = stream.next(200ms)) {
          seen[s].push_back(status->localCount);
        } else if (publishing == 0) {
          break;
        }
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();

  const auto order = drain(reference);
  ASSERT_EQ(order.size(), std::size_t{1 + publishers * perPublisher});
  EXPECT_EQ(order.front(), 0);
  for (int s = 0; s < subscribers; ++s) {
    ASSERT_FALSE(seen[s].empty()) << s;
    auto start = std::find(order.begin(), order.end(), seen[s].front());
    ASSERT_NE(start, order.end()) << s;
    EXPECT_TRUE(std::equal(seen[s].begin(), seen[s].end(), start, order.end())) << s;
  }
  EXPECT_EQ(hub.subscriberCount(), 1u);
}

}  // namespace
}  // namespace pellary
