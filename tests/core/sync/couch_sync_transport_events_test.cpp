// The transport as its engine's delegate, driven with events directly.
#include <gtest/gtest.h>

#include "core/foundation/json.h"
#include "core/sync/couch_sync_transport.h"
#include "tests/support/encrypted_cloud_records.h"
#include "tests/support/in_memory_cloud_database.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

using testing::InMemoryCloudDatabase;
using testing::InMemorySyncStateStore;
using testing::sealedAsset;
using testing::sealedClip;
using testing::sealedRecord;
using testing::TemporaryDirectory;
namespace code = cloud_error_code;

constexpr const char* zone = "tabrel";

// Members are built in the order they are declared, so the folder exists before the paths taken
// from it, and the database and state store before the transport. The engine is made in the
// constructor body, when all of these are ready, and is destroyed first. The transport is never
// started here; the tests pass this engine to its handlers themselves.
struct DelegateFixture {
  DelegateFixture() {
    CloudSyncEngineConfiguration configuration;
    configuration.database = database;
    configuration.delegate = transport;
    engine = std::make_unique<CloudSyncEngine>(std::move(configuration));
  }

  // Gives the record the shape the transport itself would upload and then sets the change tag, so
  // it looks like a copy the server has stored under that revision.
  CloudRecord serverRecord(const EncryptedCloudRecord& record, const std::string& tag) {
    CloudRecord built = transport->makeRecord(record, {cloudRecordName(record), zone});
    built.changeTag = tag;
    return built;
  }
  SyncRecordBuffer& buffer() { return *transport->buffer(); }

  TemporaryDirectory folder{"pellary-delegate"};
  std::shared_ptr<InMemoryCloudDatabase> database =
      std::make_shared<InMemoryCloudDatabase>(zone, folder.path() / "cache");
  std::shared_ptr<InMemorySyncStateStore> stateStore = std::make_shared<InMemorySyncStateStore>();
  std::shared_ptr<CouchSyncTransport> transport =
      CouchSyncTransport::make(database, stateStore, {zone, folder.path() / "assets"});
  std::unique_ptr<CloudSyncEngine> engine;
};

// The record of type Note stands between the two clips, so the test shows both that it is left out
// and that the others keep their order around it.
TEST(CouchSyncTransportEvents, FetchedRecordsOfOursReachTheIncomingQueueInOrder) {
  DelegateFixture f;
  EncryptedCloudRecord a = sealedClip(1000), c = sealedClip(3000);
  CloudRecord foreign;
  foreign.recordID = {"note-1", zone};
  foreign.recordType = "Note";
  foreign.changeTag = "rev-9";
  CloudFetchedRecordZoneChangesEvent event{{f.serverRecord(a, "rev-1"), foreign, f.serverRecord(c, "rev-3")}, {}};
  f.transport->handleEvent(event, *f.engine);
  EXPECT_EQ(f.buffer().drainIncoming(), (std::vector<EncryptedCloudRecord>{a, c}));
  // The dropped record's system fields are kept all the same.
  EXPECT_EQ(f.buffer().record(foreign.recordID, "Clip").changeTag, "rev-9");
  EXPECT_EQ(f.buffer().record({cloudRecordName(a), zone}, "Clip").changeTag, "rev-1");
}

TEST(CouchSyncTransportEvents, AFetchedDeletionChangesNothing) {
  DelegateFixture f;
  // The second list of the event holds the deletions; the list of fetched records is empty.
  f.transport->handleEvent(CloudFetchedRecordZoneChangesEvent{{}, {{{"clip-x", zone}, "Clip"}}}, *f.engine);
  EXPECT_EQ(f.buffer().incomingCount(), 0u);
}

// Both saves failed, but for different reasons. The one that fell with its batch returns to the
// engine's pending saves at once, while the one over quota is not queued again by the event. Both
// stay in the buffer as outgoing, and neither counts as a conflict.
TEST(CouchSyncTransportEvents, ARecordOfAFailedBatchIsQueuedAgain) {
  DelegateFixture f;
  EncryptedCloudRecord a = sealedClip(), b = sealedClip();
  std::vector<CloudRecordID> ids = f.buffer().registerOutgoing({a, b}, zone);
  CloudSentRecordZoneChangesEvent event;
  event.failedRecordSaves.emplace_back(f.serverRecord(a, "rev-1"), CloudError(code::batchRequestFailed, ""));
  event.failedRecordSaves.emplace_back(f.serverRecord(b, "rev-1"), CloudError(code::quotaExceeded, ""));
  f.transport->handleEvent(event, *f.engine);
  EXPECT_EQ(f.engine->state().pendingRecordSaves, std::vector<CloudRecordID>{ids[0]});
  EXPECT_EQ(f.buffer().conflictRetryCount(), 0);
  EXPECT_EQ(f.buffer().outgoingCount(), 2u);
}

// The merge takes the record with the later time and the higher use count of the two. Local has
// time 2000 and count 3, the server has time 1000 and count 8, so the result is the local record
// with count 8.
TEST(CouchSyncTransportEvents, AServerChangedSaveIsMergedAndQueuedAgain) {
  DelegateFixture f;
  EncryptedCloudRecord local = sealedRecord("x", CloudRecordKind::clip, 2000, 3, 1);
  EncryptedCloudRecord server = sealedRecord("x", CloudRecordKind::clip, 1000, 8, 2);
  CloudRecordID id = f.buffer().registerOutgoing({local}, zone).front();
  CloudSentRecordZoneChangesEvent event;
  event.failedRecordSaves.emplace_back(
      f.serverRecord(local, ""),
      CloudError::serverRecordChanged(std::make_shared<const CloudRecord>(f.serverRecord(server, "rev-4"))));
  f.transport->handleEvent(event, *f.engine);

  EncryptedCloudRecord merged = local;
  merged.useCount = 8;
  EXPECT_EQ(f.engine->state().pendingRecordSaves, std::vector<CloudRecordID>{id});
  EXPECT_EQ(f.buffer().outgoingRecord(id), merged);
  // The merged record goes to the incoming queue as well as the outgoing one, because this
  // computer must also learn the count it took from the server.
  EXPECT_EQ(f.buffer().drainIncoming(), std::vector<EncryptedCloudRecord>{merged});
  EXPECT_EQ(f.buffer().conflictRetryCount(), 1);
  // The server's tag has to be kept along with the merge: a second save built on the old revision
  // would be refused again.
  EXPECT_EQ(f.buffer().record(id, "Clip").changeTag, "rev-4");
}

TEST(CouchSyncTransportEvents, AServerCopyThatIsMissingOrDoesNotDecodeIsNotMerged) {
  DelegateFixture f;
  EncryptedCloudRecord local = sealedRecord("x");
  f.buffer().registerOutgoing({local}, zone);
  CloudRecord broken = f.serverRecord(local, "rev-2");
  // Without this value the server copy cannot be decoded, so there is nothing to merge with.
  broken.encryptedValues.erase("tag");
  CloudSentRecordZoneChangesEvent event;
  // The same record fails twice in one event, once with no server copy at all and once with the
  // broken one. Neither failure may queue a save or raise the retry count.
  event.failedRecordSaves.emplace_back(f.serverRecord(local, ""), CloudError::serverRecordChanged(nullptr));
  event.failedRecordSaves.emplace_back(f.serverRecord(local, ""),
                                       CloudError::serverRecordChanged(std::make_shared<const CloudRecord>(broken)));
  f.transport->handleEvent(event, *f.engine);
  EXPECT_TRUE(f.engine->state().pendingRecordSaves.empty());
  EXPECT_EQ(f.buffer().conflictRetryCount(), 0);
}

TEST(CouchSyncTransportEvents, SavedRecordsLeaveTheBufferWithTheirAssetFiles) {
  DelegateFixture f;
  EncryptedCloudRecord x = sealedRecord("x", CloudRecordKind::clip, 1000, 1, 1, {sealedAsset("payload-0", 10)});
  CloudRecordID id = f.buffer().registerOutgoing({x}, zone).front();
  CloudRecord built = f.transport->makeRecord(x, id);
  // makeRecord has written the asset to a file by now. The assertion stops the test if there is
  // none, since the path is dereferenced again further down.
  ASSERT_TRUE(built.asset && std::filesystem::exists(*built.asset));
  built.changeTag = "rev-1";
  CloudSentRecordZoneChangesEvent event;
  // The saved record carries the path of its upload file, and the handler deletes that file once
  // the save is reported.
  event.savedRecords.push_back(built);
  f.transport->handleEvent(event, *f.engine);
  EXPECT_FALSE(std::filesystem::exists(*built.asset));
  EXPECT_EQ(f.buffer().outgoingCount(), 0u);
  EXPECT_EQ(f.buffer().record(id, "Clip").changeTag, "rev-1");
}

// Signing in must keep stored state and waiting records, while signing out and switching accounts
// must both drop them, or one account's fetch position and records would be carried into another.
TEST(CouchSyncTransportEvents, SignOutForgetsTheStateAndTheBufferAndSignInChangesNothing) {
  DelegateFixture f;
  f.stateStore->setState(Bytes{1, 2});
  f.buffer().appendIncoming({sealedClip()});
  f.buffer().registerOutgoing({sealedClip()}, zone);
  f.transport->handleEvent(CloudAccountChangeEvent{CloudAccountChangeType::signIn, std::nullopt, std::nullopt},
                           *f.engine);
  EXPECT_EQ(f.stateStore->state(), (Bytes{1, 2}));
  EXPECT_EQ(f.buffer().incomingCount(), 1u);

  for (CloudAccountChangeType change : {CloudAccountChangeType::signOut, CloudAccountChangeType::switchAccounts}) {
    // State and incoming records are filled again on each pass, because the pass before has
    // emptied them.
    f.stateStore->setState(Bytes{1, 2});
    f.buffer().appendIncoming({sealedClip()});
    f.transport->handleEvent(CloudAccountChangeEvent{change, std::nullopt, std::nullopt}, *f.engine);
    EXPECT_FALSE(f.stateStore->state());
    EXPECT_EQ(f.buffer().incomingCount(), 0u);
    EXPECT_EQ(f.buffer().outgoingCount(), 0u);
  }
}

TEST(CouchSyncTransportEvents, AStateUpdateIsStoredAsJsonAndAFailedWriteIsIgnored) {
  DelegateFixture f;
  CloudSyncEngineState state;
  state.pendingZoneSaves = {zone};
  state.pendingRecordSaves = {{"clip-a", zone}};
  f.transport->handleEvent(CloudStateUpdateEvent{state}, *f.engine);
  // Must hold before the bytes are dereferenced in the comparison below.
  ASSERT_TRUE(f.stateStore->state());
  // The state is compared after decoding, so the test depends on the content and not on the order
  // or spacing of the JSON.
  EXPECT_EQ(fromJson<CloudSyncEngineState>(parseJson(stringFromBytes(*f.stateStore->state()))), state);

  // A store that cannot write must not let an exception escape into the engine that delivers the
  // event.
  f.stateStore->failWrites(true);
  EXPECT_NO_THROW(f.transport->handleEvent(CloudStateUpdateEvent{CloudSyncEngineState{}}, *f.engine));
}

// The engine reports a token as soon as it has fetched, but the stored state may advance only when
// the records are acknowledged. Nothing was acknowledged here, so token 42 is left out, and a
// restart would fetch those records again.
TEST(CouchSyncTransportEvents, AStateUpdateKeepsTheAcknowledgedFetchPosition) {
  DelegateFixture f;
  CloudSyncEngineState state;
  state.changeTokens[zone] = {"incarnation", "42"};
  f.transport->handleEvent(CloudStateUpdateEvent{state}, *f.engine);
  EXPECT_TRUE(fromJson<CloudSyncEngineState>(parseJson(stringFromBytes(*f.stateStore->state()))).changeTokens.empty());
}

TEST(CouchSyncTransportEvents, FetchesAreNarrowedToTheTabrelZone) {
  DelegateFixture f;
  CloudFetchChangesOptions options = f.transport->nextFetchChangesOptions(CloudFetchChangesContext{}, *f.engine);
  EXPECT_EQ(options.scope.zoneNames, std::vector<std::string>{zone});
}

// Three saves are pending: a, b, and one in another zone. The foreign zone is filtered out by the
// scope. The record b was forgotten by the buffer, so it is listed as attempted but has no content
// to save, which leaves two attempted ids and one record.
TEST(CouchSyncTransportEvents, BatchesHoldThePendingRecordsOfTheScopeThatAreStillWaiting) {
  DelegateFixture f;
  EncryptedCloudRecord a = sealedClip(), b = sealedClip();
  std::vector<CloudRecordID> ids = f.buffer().registerOutgoing({a, b}, zone);
  f.buffer().forget({ids[1]});
  f.engine->addPendingRecordSaves({ids[0], ids[1], {"clip-elsewhere", "other"}});
  std::optional<CloudRecordZoneChangeBatch> batch =
      f.transport->nextRecordZoneChangeBatch(CloudSendChangesContext{{CloudZoneScope{{{zone}}}}}, *f.engine);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->attemptedRecordIDs, ids);
  ASSERT_EQ(batch->recordsToSave.size(), 1u);
  EXPECT_EQ(f.transport->decodeRecord(batch->recordsToSave[0]), a);

  // With nothing pending the transport returns no batch at all, not an empty one.
  DelegateFixture empty;
  EXPECT_FALSE(empty.transport->nextRecordZoneChangeBatch(CloudSendChangesContext{}, *empty.engine));
}

}  // namespace
}  // namespace pellary
