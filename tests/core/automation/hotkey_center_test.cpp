/*
 * Covers HotkeyCenter, which records the action holding each combination and registers
 * combinations through a system client, and the streams that carry presses to consumers. A new
 * binding is checked against the centre's table before the client is asked. A press travels from
 * the client's handler through a broadcaster to the open streams, where it is buffered until
 * tryNext or next reads it. The fake client numbers its tokens from 1 in order of registration,
 * and the expected unregister calls rely on that. The closing tests fix which of these objects may
 * outlive the others.
 */
#include "core/automation/hotkey_center.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/fake_hotkey_system_client.h"

namespace pellary {
namespace {

using namespace std::chrono_literals;
using testing::FakeHotkeySystemClient;
using Call = FakeHotkeySystemClient::Call;

// The three share a key and differ in modifiers: 2560 is shift 512 plus option 2048, 6144 is
// control 4096 plus option, and 6656 is all three.
const HotkeyCombination c1{49, 2560};
const HotkeyCombination c2{49, 6144};
const HotkeyCombination c3{49, 6656};

// GoogleTest builds a new fixture for each test, so tokens start from 1 again every time. system
// must stay declared before center, because members are initialised in that order and center is
// built from it.
class HotkeyCenterTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeHotkeySystemClient> system = std::make_shared<FakeHotkeySystemClient>();
  HotkeyCenter center{system};

  // Turns the centre's conflict error into a value that can be compared; nothing means the
  // registration went through. A HotkeySystemError is not caught here, so it fails the test that
  // caused it.
  std::optional<HotkeyConflict> conflictOf(const HotkeyRegistration& registration) {
    try {
      center.registerBinding(registration);
    } catch (const HotkeyCenterError& error) {
      return error.hotkeyConflict();
    }
    return std::nullopt;
  }
};

TEST_F(HotkeyCenterTest, RegistersThroughTheSystemAndDeliversPresses) {
  HotkeyActionStream stream = center.actions();
  center.registerBinding({HotkeyAction::toggleSearch, c1});
  center.registerBinding({HotkeyAction::cycleOlder, c2});
  EXPECT_EQ(system->calls(),
            (std::vector{FakeHotkeySystemClient::registerCall(c1), FakeHotkeySystemClient::registerCall(c2)}));

  // Pressed in the reverse of the registration order, so the reads below can match only if the
  // stream follows the presses.
  ASSERT_TRUE(system->press(c2));
  ASSERT_TRUE(system->press(c1));
  EXPECT_EQ(stream.tryNext(), HotkeyAction::cycleOlder);
  EXPECT_EQ(stream.tryNext(), HotkeyAction::toggleSearch);
  EXPECT_EQ(stream.tryNext(), std::nullopt);
}

TEST_F(HotkeyCenterTest, RegisteringTheSameBindingTwiceReplacesTheToken) {
  center.registerBinding({HotkeyAction::toggleSearch, c1});
  center.registerBinding({HotkeyAction::toggleSearch, c1});
  // The action's old token is released before the combination is asked for again. In the other
  // order the system would still see c1 as taken by the first registration.
  EXPECT_EQ(system->calls(),
            (std::vector{FakeHotkeySystemClient::registerCall(c1), FakeHotkeySystemClient::unregisterCall(1),
                         FakeHotkeySystemClient::registerCall(c1)}));
  EXPECT_EQ(system->registered(), (std::map<std::uint32_t, HotkeyCombination>{{2, c1}}));
}

TEST_F(HotkeyCenterTest, ACombinationHeldByAnotherActionConflictsAndChangesNothing) {
  HotkeyActionStream stream = center.actions();
  center.registerBinding({HotkeyAction::toggleSearch, c1});
  center.registerBinding({HotkeyAction::cycleOlder, c2});
  system->clearCalls();

  // The table finds this conflict before anything is released, which is why there are no system
  // calls and tokens 1 and 2 stay as they were.
  EXPECT_EQ(conflictOf({HotkeyAction::toggleSearch, c2}), HotkeyConflict::registered(HotkeyAction::cycleOlder));
  EXPECT_TRUE(system->calls().empty());
  EXPECT_EQ(system->registered(), (std::map<std::uint32_t, HotkeyCombination>{{1, c1}, {2, c2}}));
  // The action keeps its old combination, and it still delivers.
  ASSERT_TRUE(system->press(c1));
  EXPECT_EQ(stream.tryNext(), HotkeyAction::toggleSearch);
}

// Unlike a conflict found in the table, a refusal by the system comes after the old combination
// has been given up, so the action ends up with none.
TEST_F(HotkeyCenterTest, SystemRefusalsLeaveTheActionWithoutABinding) {
  struct Case {
    const char* name;
    HotkeySystemError refusal;
  };
  const Case cases[] = {
      {"taken", HotkeySystemError::conflict()},
      {"refused", HotkeySystemError::registrationFailed(-50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A client and centre for each case, so that the refusal and bindings of one case do not reach
    // the next.
    auto client = std::make_shared<FakeHotkeySystemClient>();
    HotkeyCenter fresh(client);
    fresh.registerBinding({HotkeyAction::toggleSearch, c1});
    client->refuse(c2, c.refusal);
    try {
      fresh.registerBinding({HotkeyAction::toggleSearch, c2});
      ADD_FAILURE() << "no error";
    } catch (const HotkeyCenterError& error) {
      // Only a system conflict is turned into a HotkeyCenterError, which names the combination.
      // The failure with status -50 must not arrive in this branch; it passes through unchanged to
      // the next one.
      EXPECT_EQ(c.refusal.code(), HotkeySystemError::Code::conflict);
      EXPECT_EQ(error.hotkeyConflict(), HotkeyConflict::system(c2));
    } catch (const HotkeySystemError& error) {
      EXPECT_EQ(error, c.refusal);
    }
    // The old combination was released first and is not restored.
    EXPECT_TRUE(client->registered().empty());
    EXPECT_EQ(client->calls().back(), FakeHotkeySystemClient::registerCall(c2));
    // No conflict means that neither the centre's table nor the system still holds c1.
    EXPECT_EQ(fresh.conflict(c1, std::nullopt), std::nullopt);
    // The action can be bound again later.
    fresh.registerBinding({HotkeyAction::toggleSearch, c1});
    EXPECT_EQ(client->registered().size(), 1u);
  }
}

TEST_F(HotkeyCenterTest, ConflictLooksAtTheTableBeforeAskingTheSystem) {
  center.registerBinding({HotkeyAction::toggleSearch, c1});
  system->refuse(c3, HotkeySystemError::conflict());
  system->clearCalls();

  EXPECT_EQ(center.conflict(c1, std::nullopt), HotkeyConflict::registered(HotkeyAction::toggleSearch));
  // Excluding an action that does not hold the combination makes no difference; the holder is
  // still reported.
  EXPECT_EQ(center.conflict(c1, HotkeyAction::cycleOlder), HotkeyConflict::registered(HotkeyAction::toggleSearch));
  EXPECT_TRUE(system->calls().empty());

  // Excluding the holder puts the question to the system, which sees its own
  // registration of the combination.
  EXPECT_EQ(center.conflict(c1, HotkeyAction::toggleSearch), HotkeyConflict::system(c1));
  EXPECT_EQ(center.conflict(c2, std::nullopt), std::nullopt);
  EXPECT_EQ(center.conflict(c3, HotkeyAction::toggleSearch), HotkeyConflict::system(c3));
  // One query for each question the table could not settle. The first two questions about c1 are
  // missing because the table answered them.
  EXPECT_EQ(system->calls(),
            (std::vector{FakeHotkeySystemClient::isAvailableCall(c1), FakeHotkeySystemClient::isAvailableCall(c2),
                         FakeHotkeySystemClient::isAvailableCall(c3)}));
}

TEST_F(HotkeyCenterTest, UnregisteringReleasesTokens) {
  // With nothing bound, both calls do nothing and do not reach the system.
  center.unregisterAll();
  center.unregister(HotkeyAction::cycleNewer);
  EXPECT_TRUE(system->calls().empty());

  center.registerBinding({HotkeyAction::toggleSearch, c1});
  center.registerBinding({HotkeyAction::cycleOlder, c2});
  center.registerBinding({HotkeyAction::cycleNewer, c3});
  system->clearCalls();
  center.unregister(HotkeyAction::cycleOlder);
  // cycleOlder was registered second, so its token is 2.
  EXPECT_EQ(system->calls(), (std::vector{FakeHotkeySystemClient::unregisterCall(2)}));
  // The combination is free for another action now.
  center.registerBinding({HotkeyAction::toggleIncognito, c2});

  center.unregisterAll();
  EXPECT_TRUE(system->registered().empty());
  EXPECT_EQ(center.conflict(c1, std::nullopt), std::nullopt);
  EXPECT_EQ(center.conflict(c2, std::nullopt), std::nullopt);
}

TEST_F(HotkeyCenterTest, EveryStreamGetsEveryPressUntilItStops) {
  center.registerBinding({HotkeyAction::cycleOlder, c2});
  HotkeyActionStream first = center.actions();
  // Held in an optional so that reset can destroy it in mid-test, which ends its subscription
  // without a call to close.
  std::optional<HotkeyActionStream> second = center.actions();

  ASSERT_TRUE(system->press(c2));
  EXPECT_EQ(first.tryNext(), HotkeyAction::cycleOlder);
  EXPECT_EQ(second->tryNext(), HotkeyAction::cycleOlder);

  second.reset();
  ASSERT_TRUE(system->press(c2));
  EXPECT_EQ(first.tryNext(), HotkeyAction::cycleOlder);
  EXPECT_EQ(first.tryNext(), std::nullopt);

  first.close();
  EXPECT_TRUE(first.isClosed());
  // The press still counts as delivered, because c2 remains registered with the system; only the
  // stream has stopped listening.
  ASSERT_TRUE(system->press(c2));
  EXPECT_EQ(first.tryNext(), std::nullopt);
}

TEST_F(HotkeyCenterTest, PressesWithoutASubscriberAreDropped) {
  center.registerBinding({HotkeyAction::cycleOlder, c2});
  ASSERT_TRUE(system->press(c2));
  // A stream starts empty: presses from before it was opened are not replayed.
  HotkeyActionStream stream = center.actions();
  EXPECT_EQ(stream.tryNext(), std::nullopt);
}

TEST_F(HotkeyCenterTest, APausedConsumerGetsEveryBufferedPressInOrder) {
  HotkeyActionStream stream = center.actions();
  center.registerBinding({HotkeyAction::toggleSearch, c1});
  center.registerBinding({HotkeyAction::cycleOlder, c2});
  center.registerBinding({HotkeyAction::cycleNewer, c3});
  std::vector<HotkeyAction> pressed;
  // Nothing is read until all 1000 presses are in, so a buffer with a smaller limit, or one that
  // merged presses, would fail. The remainder of i by 3 picks c1, c2 and c3 in turn.
  for (int i = 0; i < 1000; ++i) {
    const HotkeyCombination& c = i % 3 == 0 ? c1 : i % 3 == 1 ? c2 : c3;
    ASSERT_TRUE(system->press(c));
    pressed.push_back(i % 3 == 0   ? HotkeyAction::toggleSearch
                      : i % 3 == 1 ? HotkeyAction::cycleOlder
                                   : HotkeyAction::cycleNewer);
  }
  std::vector<HotkeyAction> read;
  while (auto action = stream.tryNext()) read.push_back(*action);
  EXPECT_EQ(read, pressed);
}

TEST_F(HotkeyCenterTest, AWaitingConsumerWakesForAPressAndForClose) {
  center.registerBinding({HotkeyAction::toggleSearch, c1});
  HotkeyActionStream stream = center.actions();
  // Running out of time also gives nothing, but the stream stays open and is used again below.
  EXPECT_EQ(stream.next(10ms), std::nullopt);

  std::optional<HotkeyAction> received;
  // The press may come before or after the thread starts waiting; being buffered, it is received
  // either way. received is read only after join, so the threads do not race on it.
  std::thread consumer([&] { received = stream.next(); });
  ASSERT_TRUE(system->press(c1));
  consumer.join();
  EXPECT_EQ(received, HotkeyAction::toggleSearch);

  bool ended = false;
  std::thread waiting([&] { ended = !stream.next().has_value(); });
  // Gives the thread time to be waiting when close comes. Should close come first, next still
  // returns nothing, because the stream is closed.
  std::this_thread::sleep_for(10ms);
  stream.close();
  waiting.join();
  EXPECT_TRUE(ended);
}

// A press reaches the streams while an operation of the centre is running.
TEST(HotkeyCenterConcurrencyTest, PressesBypassABusyCenter) {
  // Delivers a press from inside isAvailable and waits for it to finish. If delivery needed a lock
  // that the centre holds during the query, the join would never return and the test would hang.
  class BlockingClient final : public HotkeySystemClient {
   public:
    HotkeyToken registerCombination(const HotkeyCombination&, HotkeyAction action, Handler handler) override {
      handler_ = std::move(handler);
      action_ = action;
      return HotkeyToken{1};
    }
    void unregister(HotkeyToken) override {}
    bool isAvailable(const HotkeyCombination&) override {
      // The press comes from another thread while the centre waits here.
      std::thread([this] { handler_(action_); }).join();
      return true;
    }
    Handler handler_;
    HotkeyAction action_ = HotkeyAction::toggleSearch;
  };
  auto client = std::make_shared<BlockingClient>();
  HotkeyCenter center(client);
  HotkeyActionStream stream = center.actions();
  // Has to come before the query, since this is what gives the client the handler that isAvailable
  // calls.
  center.registerBinding({HotkeyAction::cycleNewer, c3});
  // c1 is not in the centre's table, so the question goes on to isAvailable.
  EXPECT_EQ(center.conflict(c1, std::nullopt), std::nullopt);
  EXPECT_EQ(stream.tryNext(), HotkeyAction::cycleNewer);
}

TEST(HotkeyActionBroadcasterTest, AStoppedStreamLeavesTheTable) {
  auto broadcaster = std::make_shared<HotkeyActionBroadcaster>();
  HotkeyActionStream kept = broadcaster->subscribe();
  std::optional<HotkeyActionStream> dropped = broadcaster->subscribe();
  HotkeyActionStream closed = broadcaster->subscribe();
  EXPECT_EQ(broadcaster->subscriberCount(), 3u);
  dropped.reset();
  closed.close();
  closed.close();
  // Of three subscriptions one ended by destruction and one by close, which leaves one. The second
  // close must not remove anything more.
  EXPECT_EQ(broadcaster->subscriberCount(), 1u);

  // A moved stream stays subscribed once; the moved-from one is closed.
  HotkeyActionStream moved = std::move(kept);
  EXPECT_TRUE(kept.isClosed());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(broadcaster->subscriberCount(), 1u);
  broadcaster->broadcast(HotkeyAction::toggleIncognito);
  EXPECT_EQ(moved.tryNext(), HotkeyAction::toggleIncognito);

  // A stream may outlive its broadcaster.
  broadcaster.reset();
  moved.close();
  // next has no timeout here, so it returns only because the stream is closed.
  EXPECT_EQ(moved.next(), std::nullopt);
}

TEST(HotkeyCenterLifetimeTest, HandlersOutliveTheCentreAndStreamsOutliveBoth) {
  auto system = std::make_shared<FakeHotkeySystemClient>();
  // Declared outside the block to outlive the centre, and optional so that it can be destroyed
  // before the last press.
  std::optional<HotkeyActionStream> stream;
  {
    HotkeyCenter center(system);
    stream = center.actions();
    center.registerBinding({HotkeyAction::toggleSearch, c1});
  }
  // Destroying the centre unregistered nothing; its presses still arrive.
  EXPECT_EQ(system->registered().size(), 1u);
  ASSERT_TRUE(system->press(c1));
  EXPECT_EQ(stream->tryNext(), HotkeyAction::toggleSearch);
  stream.reset();
  // The handler now runs with neither a centre nor a stream left, and the press must still go
  // through.
  EXPECT_TRUE(system->press(c1));
}

}  // namespace
}  // namespace pellary
