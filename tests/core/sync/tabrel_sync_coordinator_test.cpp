/*
 * These tests drive one sync coordinator against a scripted transport and repository, and judge it
 * by the statuses it publishes, the changes still pending and the transport's counters. A change
 * enters through enqueue under a rising revision and stays pending until a pass has sent it, so a
 * failed or stopped pass leaves it for a later one. Passes and rebuilds are refused until start
 * has succeeded and again after stop. Calling published() hands over the statuses gathered since
 * its last call, which is why several tests call it once just to discard those of start. Faults
 * and holds are set on the transport before the pass that should meet them.
 */
#include "core/sync/tabrel_sync_coordinator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/foundation/cancellation.h"
#include "core/sync/couch_sync_transport_error.h"
#include "tests/core/sync/tabrel_sync_coordinator_fixture.h"

namespace pellary {
namespace {

using testing::syncClip;
using testing::syncPayload;
using testing::TabrelSyncCoordinatorTest;
namespace code = cloud_error_code;

const std::string networkMessage = "The sync server could not be reached. Sync will retry when the connection returns.";
const std::string storageFullMessage = "Your sync server storage is full. Free up space to resume synchronization.";

// Passes only if the call throws exactly the not-started error. Another TabrelSyncError fails the
// comparison, and an exception of a different type leaves the helper and fails the test.
template <class Call>
void expectNotStarted(Call call) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const TabrelSyncError& error) {
    EXPECT_EQ(error, TabrelSyncError::notStarted());
  }
}

TEST_F(TabrelSyncCoordinatorTest, SynchronizeAndRebuildBeforeStartOrAfterStopFailAndPublishNothing) {
  expectNotStarted([&] { coordinator->synchronize(); });
  expectNotStarted([&] { coordinator->rebuild(); });
  EXPECT_TRUE(published().empty());

  coordinator->start();
  coordinator->stop();
  // Discards what start and stop published, so that the emptiness check below sees only what the
  // two refused calls add.
  published();
  expectNotStarted([&] { coordinator->synchronize(); });
  expectNotStarted([&] { coordinator->rebuild(); });
  EXPECT_TRUE(published().empty());
  // Zero covers the whole test: the refused calls did not reach the transport, and start by itself
  // runs no pass.
  EXPECT_EQ(transport->exchanges(), 0);
}

TEST_F(TabrelSyncCoordinatorTest, StartPublishesIdleOnceAndASecondStartDoesNothing) {
  // One stored clip gives the expected status its count of 1, which tells a real count from a
  // default of zero.
  repository->put(syncPayload(syncClip(1000)));
  coordinator->start();
  coordinator->start();
  EXPECT_EQ(transport->starts(), 1);
  std::vector<TabrelSyncStatus> statuses = published();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0], (TabrelSyncStatus{TabrelSyncState::idle, std::nullopt, 1, std::nullopt, 0, std::nullopt}));
}

TEST_F(TabrelSyncCoordinatorTest, AFailedTransportStartLeavesItStoppedAndPublishesNothing) {
  transport->failStart(CloudError(code::notAuthenticated, "login"));
  EXPECT_THROW(coordinator->start(), CloudError);
  EXPECT_TRUE(published().empty());
  // The failed start must not leave the coordinator half started: a pass is refused just as if
  // start had not been called.
  expectNotStarted([&] { coordinator->synchronize(); });
}

// Upsert and deletion of one clip are different keys in the pending map, so enqueue has to drop
// the opposite entry itself. Traced: upsert takes revision 1, the deletion replaces it with 2, the
// settings take 3 and then 4, and the last upsert replaces the deletion with 5.
TEST_F(TabrelSyncCoordinatorTest, EnqueueKeepsOneEntryPerClipWithTheNewestRevisionAndNeverPublishes) {
  const Uuid u = Uuid::random();
  coordinator->enqueue(SyncChange::upsert(u));
  coordinator->enqueue(SyncChange::deleteClip(u));
  EXPECT_EQ(coordinator->pendingChanges(),
            (std::unordered_map<SyncChange, std::uint64_t>{{SyncChange::deleteClip(u), 2}}));

  coordinator->enqueue(SyncChange::settings());
  coordinator->enqueue(SyncChange::settings());
  // A repeated change gets a new revision instead of being ignored. Four calls so far make a
  // counter of 4 but only two entries, one for the clip and one for the settings.
  EXPECT_EQ(revisionOf(SyncChange::settings()), 4u);
  EXPECT_EQ(coordinator->pendingChanges().size(), 2u);
  EXPECT_EQ(coordinator->changeRevision(), 4u);

  coordinator->enqueue(SyncChange::upsert(u));
  EXPECT_FALSE(revisionOf(SyncChange::deleteClip(u)));
  EXPECT_EQ(revisionOf(SyncChange::upsert(u)), 5u);
  EXPECT_TRUE(published().empty());
}

TEST_F(TabrelSyncCoordinatorTest, ThreeCallsDuringAHeldPassCauseExactlyOneMorePassAndAllFourReturn) {
  coordinator->start();
  // The hold must be in place before the pass begins, or the pass could finish before the other
  // callers arrive.
  transport->holdNextExchange();
  std::future<void> first = synchronizeInBackground();
  ASSERT_TRUE(transport->waitUntilHeld());

  // The latch shows only that each thread is about to call synchronize, not that it is inside. The
  // timed waits below give the threads time to get there and show that none returns while the pass
  // is held.
  std::latch calling(3);
  std::vector<std::future<void>> joiners;
  for (int i = 0; i < 3; ++i) {
    joiners.push_back(std::async(std::launch::async, [&] {
      calling.count_down();
      coordinator->synchronize();
    }));
  }
  calling.wait();
  // Each joiner waits on the held loop (and has asked for its pass by then).
  for (std::future<void>& joiner : joiners) {
    EXPECT_EQ(joiner.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  }
  transport->release();

  first.get();
  for (std::future<void>& joiner : joiners) joiner.get();
  // One exchange is the held pass and the other is shared by all three joiners. They need a new
  // pass because the held one may have gathered its changes before they called.
  EXPECT_EQ(transport->exchanges(), 2);
  // The first idle comes from start; each of the two passes then adds a syncing and an idle.
  EXPECT_EQ(states(published()),
            (std::vector<TabrelSyncState>{TabrelSyncState::idle, TabrelSyncState::syncing, TabrelSyncState::idle,
                                          TabrelSyncState::syncing, TabrelSyncState::idle}));
}

TEST_F(TabrelSyncCoordinatorTest, StopDuringAHeldPassPublishesStoppedLastWithoutAFailure) {
  const Uuid u = Uuid::random();
  repository->put(syncPayload(syncClip(1000, 1, u)));
  coordinator->enqueue(SyncChange::upsert(u));
  coordinator->start();
  transport->holdNextExchange();
  std::future<void> pass = synchronizeInBackground();
  ASSERT_TRUE(transport->waitUntilHeld());

  // Nothing calls release() here, so stop itself has to end the held exchange; otherwise the get()
  // below would wait forever.
  coordinator->stop();
  EXPECT_THROW(pass.get(), CloudError);
  std::vector<TabrelSyncStatus> statuses = published();
  // The pass ends with an error, yet no failed status stands between syncing and stopped: an error
  // caused by stopping is not reported as a sync failure.
  EXPECT_EQ(states(statuses),
            (std::vector<TabrelSyncState>{TabrelSyncState::idle, TabrelSyncState::syncing, TabrelSyncState::stopped}));
  EXPECT_FALSE(statuses.back().message);
  EXPECT_EQ(transport->stops(), 1);
  // Nothing was forgotten, and the change waits for the next start.
  EXPECT_TRUE(revisionOf(SyncChange::upsert(u)));
}

TEST_F(TabrelSyncCoordinatorTest, AFailedPassPublishesItsMessageAndKeepsEveryChange) {
  const Uuid u = Uuid::random();
  repository->put(syncPayload(syncClip(1000, 1, u)));
  coordinator->enqueue(SyncChange::upsert(u));
  coordinator->enqueue(SyncChange::settings());
  coordinator->start();
  published();
  transport->failNext(CloudError(code::networkUnavailable, "refused"));

  try {
    coordinator->synchronize();
    ADD_FAILURE() << "no error";
  } catch (const CloudError& error) {
    EXPECT_EQ(error.code(), code::networkUnavailable);
  }
  std::vector<TabrelSyncStatus> statuses = published();
  ASSERT_EQ(statuses.size(), 2u);
  // Index 0 is the syncing status, as the idle of start was discarded above. The text shown is the
  // one for the error code, not the "refused" carried by the error.
  EXPECT_EQ(statuses[1], (TabrelSyncStatus{TabrelSyncState::failed, std::nullopt, 1, std::nullopt, 0, networkMessage}));
  EXPECT_EQ(coordinator->pendingChanges().size(), 2u);
  // Without an acknowledgement the transport is not told that the batch was dealt with, which
  // matches both changes staying pending.
  EXPECT_EQ(transport->acknowledgements(), 0);

  // The next pass sends them again and forgets them.
  coordinator->synchronize();
  // Two records, the clip and the settings, show that the retry sends the full set again.
  EXPECT_EQ(transport->sent().back().size(), 2u);
  EXPECT_TRUE(coordinator->pendingChanges().empty());
}

TEST_F(TabrelSyncCoordinatorTest, AStorageFullSaveAmongThreeKeepsItsChangePendingUntilTheNextPassSendsIt) {
  std::vector<Uuid> uuids;
  for (int i = 0; i < 3; ++i) {
    uuids.push_back(Uuid::random());
    repository->put(syncPayload(syncClip(1000 + i, 1, uuids.back())));
    coordinator->enqueue(SyncChange::upsert(uuids.back()));
  }
  coordinator->start();
  published();
  // Items of a partial failure are keyed by document name, "clip-" and the lowercase identifier,
  // while the records checked further down carry the bare identifier. The coordinator must map the
  // first form back to the change it keeps.
  transport->failNext(
      CloudError::partialFailure({{"clip-" + uuids[1].lowercased(), CloudError(code::quotaExceeded, "413")}}));

  EXPECT_THROW(coordinator->synchronize(), CloudError);
  // The message comes from the error of the failed item, not from a general text for partial
  // failures.
  EXPECT_EQ(published().back().message, storageFullMessage);
  EXPECT_TRUE(revisionOf(SyncChange::upsert(uuids[1])));

  coordinator->synchronize();
  std::vector<std::string> sent;
  const std::vector<EncryptedCloudRecord> lastBatch = transport->sent().back();
  for (const EncryptedCloudRecord& record : lastBatch) sent.push_back(record.identifier);
  EXPECT_NE(std::find(sent.begin(), sent.end(), uuids[1].lowercased()), sent.end());
  EXPECT_TRUE(coordinator->pendingChanges().empty());
  EXPECT_EQ(published().back().state, TabrelSyncState::idle);
}

// A cancellation can arrive as the program's own exception or as a cloud error with the cancelled
// code. Both must end in idle with a message, not in failed. The pass handles this apart from
// statusMessage, which gives the cancelled code the general failure text in the table below.
TEST_F(TabrelSyncCoordinatorTest, ACancellationWhileRunningPublishesIdleWithTheInterruptionMessage) {
  coordinator->start();
  published();
  for (bool ours : {true, false}) {
    if (ours) {
      transport->failNext(OperationCancelled());
    } else {
      transport->failNext(CloudError(code::operationCancelled, "cancelled"));
    }
    // The two rounds inject different exception types, so the check accepts either.
    EXPECT_ANY_THROW(coordinator->synchronize());
    std::vector<TabrelSyncStatus> statuses = published();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].state, TabrelSyncState::idle);
    EXPECT_EQ(statuses[1].message, std::string(TabrelSyncCoordinator::interruptedMessage));
  }
}

TEST_F(TabrelSyncCoordinatorTest, StatusMessagesFollowTheErrorCode) {
  struct Case {
    const char* name;
    // An exception_ptr keeps the concrete type of the error. Rethrowing it and catching by
    // reference lets statusMessage tell a cloud error from a transport error; a stored
    // std::exception would have been sliced.
    std::exception_ptr error;
    std::string message;
  };
  const std::string reconciling = "Sync server changes are still being reconciled. Sync will try again shortly.";
  const std::string signIn = "Sign in to the sync server to synchronize your tabrel.";
  const std::string other = "Synchronization with the sync server failed. Sync will try again shortly.";
  auto cloud = [](int c) { return std::make_exception_ptr(CloudError(c, "x")); };
  // The map orders items by name, so "clip-a" comes before "clip-b" although the case lists it
  // second. That is why its reconciling message wins over the storage one.
  auto partial = [](std::map<std::string, CloudError> items) {
    return std::make_exception_ptr(CloudError::partialFailure(std::move(items)));
  };
  const std::vector<Case> cases = {
      {"network unavailable", cloud(code::networkUnavailable), networkMessage},
      {"network failure", cloud(code::networkFailure), networkMessage},
      {"not authenticated", cloud(code::notAuthenticated), signIn},
      {"service unavailable", cloud(code::serviceUnavailable),
       "The sync server is busy. Sync will try again in a minute."},
      {"server record changed", cloud(code::serverRecordChanged), reconciling},
      {"quota exceeded", cloud(code::quotaExceeded), storageFullMessage},
      {"batch failed", cloud(code::batchRequestFailed), other},
      {"cancelled code", cloud(code::operationCancelled), other},
      {"partial without items", partial({}), "Some entries could not be synchronized. Sync will try again shortly."},
      {"partial, first item by name",
       partial(
           {{"clip-b", CloudError(code::quotaExceeded, "")}, {"clip-a", CloudError(code::serverRecordChanged, "")}}),
       reconciling},
      {"transport's own error", std::make_exception_ptr(CouchSyncTransportError::notStarted()),
       "Synchronization with the sync server has not started yet."},
      {"other error", std::make_exception_ptr(std::runtime_error("disk full")), "disk full"},
  };
  for (const Case& c : cases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& error) {
      EXPECT_EQ(TabrelSyncCoordinator::statusMessage(error), c.message) << c.name;
    }
  }
}

TEST_F(TabrelSyncCoordinatorTest, ARebuildResetsTheTransportAndRecordsEveryClipAndTheSettings) {
  for (bool synchronizeSettings : {true, false}) {
    SCOPED_TRACE(synchronizeSettings);
    // Each round needs a new coordinator, because the choice to synchronise settings is part of
    // the policy it is built with.
    make(SyncSelectionPolicy{{}, {}, synchronizeSettings});
    const Clip a = syncClip(1000), b = syncClip(2000);
    repository->put(syncPayload(a));
    repository->put(syncPayload(b));
    // A pending deletion of a clip that is still stored must give way to the upsert the rebuild
    // records, or the rebuild would delete the clip on the server.
    coordinator->enqueue(SyncChange::deleteClip(a.uuid));
    coordinator->start();
    // Taken as a baseline, so the check counts only the reset made by this rebuild.
    int resets = transport->resets();
    // Holding the exchange lets the test look at the middle of the rebuild: the reset is done and
    // the records are handed over, but no change has been forgotten yet.
    transport->holdNextExchange();
    std::future<void> pass = std::async(std::launch::async, [&] { coordinator->rebuild(); });
    ASSERT_TRUE(transport->waitUntilHeld());

    EXPECT_EQ(transport->resets(), resets + 1);
    // Two clips and the settings make 3 records; with settings left out, the two clips alone
    // remain.
    std::size_t expected = synchronizeSettings ? 3u : 2u;
    std::vector<EncryptedCloudRecord> sent = transport->sent().back();
    ASSERT_EQ(sent.size(), expected);
    EXPECT_EQ(sent[0].kind, CloudRecordKind::clip);
    EXPECT_EQ(sent[1].kind, CloudRecordKind::clip);
    // Settings go after the clips. In the round without them, the last record is simply the second
    // clip.
    EXPECT_EQ(sent.back().kind, synchronizeSettings ? CloudRecordKind::settings : CloudRecordKind::clip);
    EXPECT_FALSE(revisionOf(SyncChange::deleteClip(a.uuid)));
    transport->release();
    pass.get();
    EXPECT_TRUE(coordinator->pendingChanges().empty());
    coordinator->stop();
    // The next round starts with an empty store; keeping this one would make it send four clips
    // instead of two.
    repository = std::make_shared<testing::FakeSyncRepository>();
  }
}

TEST_F(TabrelSyncCoordinatorTest, AFailedResetEndsTheLoopAndTheRebuildIsNotRepeated) {
  coordinator->start();
  published();
  transport->failReset(CloudError(code::networkFailure, "reset"));
  EXPECT_THROW(coordinator->rebuild(), CloudError);
  EXPECT_EQ(published().back().message, networkMessage);
  // The reset comes before the exchange, so when it fails nothing is sent.
  EXPECT_EQ(transport->exchanges(), 0);

  coordinator->synchronize();
  // The count stays at the one reset of the failed rebuild: the request for it is dropped with the
  // failure, and the later call runs an ordinary pass.
  EXPECT_EQ(transport->resets(), 1);
  EXPECT_EQ(transport->exchanges(), 1);
}

TEST_F(TabrelSyncCoordinatorTest, AStatusIsPublishedWithLocalCountZeroWhenCountingFails) {
  repository->put(syncPayload(syncClip(1000)));
  // A clip is stored, so a working count would give 1. The zero below therefore comes from the
  // failure, which must not keep the status from being published or make start throw.
  repository->fail("localCount");
  coordinator->start();
  std::vector<TabrelSyncStatus> statuses = published();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].state, TabrelSyncState::idle);
  EXPECT_EQ(statuses[0].localCount, 0);
}

TEST_F(TabrelSyncCoordinatorTest, TheDestructorStopsARunningCoordinatorAndWaitsForItsPass) {
  coordinator->start();
  transport->holdNextExchange();
  std::future<void> pass = synchronizeInBackground();
  ASSERT_TRUE(transport->waitUntilHeld());
  // This destroys the coordinator while another thread is still inside its synchronize. The
  // destructor has to stop the transport to free the held exchange, then wait for that thread to
  // leave, or the thread would go on using a destroyed object.
  coordinator.reset();
  EXPECT_THROW(pass.get(), CloudError);
  EXPECT_EQ(transport->stops(), 1);
}

}  // namespace
}  // namespace pellary
