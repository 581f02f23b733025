// Two transports with their own buffers, state stores and asset folders act
// as two computers against the local CouchDB-protocol test server.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "core/sync/couch_sync_transport.h"
#include "tests/support/cloud_test_database.h"
#include "tests/support/encrypted_cloud_records.h"

namespace pellary {
namespace {

using testing::CloudTestDatabase;
using testing::sealedAsset;
using testing::sealedClip;
using testing::sealedRecord;
using testing::TemporaryDirectory;

// The initializers rely on the declaration order below: the folder gives the path for the defaults
// file, the store wraps the defaults, and make reads the database and the store. Moving transport
// up would let make use members that are not built yet.
struct Computer {
  explicit Computer(const std::string& zone)
      : db(zone),
        defaults(DefaultsStore::shared(folder.path() / "defaults.json")),
        stateStore(std::make_shared<DefaultsSyncStateStore>(defaults, std::string(DefaultsSyncStateStore::defaultKey))),
        transport(make()) {}

  // Also called in the middle of a test to play a restart: the new transport gets the same
  // database, state store and asset folder, so it knows only what was stored.
  std::shared_ptr<CouchSyncTransport> make() {
    return CouchSyncTransport::make(db.database, stateStore, {db.zoneName, folder.path() / "assets"});
  }

  TemporaryDirectory folder{"pellary-computer"};
  CloudTestDatabase db;
  std::shared_ptr<DefaultsStore> defaults;
  std::shared_ptr<DefaultsSyncStateStore> stateStore;
  std::shared_ptr<CouchSyncTransport> transport;
};

struct TwoComputers {
  TwoComputers() {
    a.transport->start();
    b.transport->start();
  }
  // The name is made before both computers because they take it in their initializers. A fresh
  // name for each pair keeps tests on the shared server from seeing each other's records.
  std::string zone = testing::PouchdbServer::shared().freshDatabaseName();
  Computer a{zone};
  Computer b{zone};
};

TEST(CouchSyncTransportIntegration, FetchedRecordsComeAgainUntilAcknowledgedAlsoAfterARestart) {
  TwoComputers f;
  // The time has a fraction, so the comparisons below also show that it survives the way to the
  // server and back.
  EncryptedCloudRecord x = sealedClip(1700000000.5, 3);
  f.a.transport->exchange({x});

  // Both exchanges return x, since handing records out does not move the stored fetch position.
  // Only acknowledgeIncoming does that.
  EXPECT_EQ(f.b.transport->exchange({}).records, std::vector<EncryptedCloudRecord>{x});
  EXPECT_EQ(f.b.transport->exchange({}).records, std::vector<EncryptedCloudRecord>{x});

  // A new process: a new transport over the same stored state.
  f.b.transport->stop();
  f.b.transport = f.b.make();
  f.b.transport->start();
  EXPECT_EQ(f.b.transport->exchange({}).records, std::vector<EncryptedCloudRecord>{x});
  f.b.transport->acknowledgeIncoming();
  EXPECT_TRUE(f.b.transport->exchange({}).records.empty());

  // This second restart comes after the acknowledgement, so it shows that the position was written
  // to the store and not just held in memory.
  f.b.transport = f.b.make();
  f.b.transport->start();
  EXPECT_TRUE(f.b.transport->exchange({}).records.empty());
}

TEST(CouchSyncTransportIntegration, AnOlderSaveThatMeetsANewerOneIsMergedAndSentAgain) {
  TwoComputers f;
  f.a.transport->exchange({sealedRecord("x", CloudRecordKind::clip, 1000, 1, 1)});
  // B fetches and acknowledges the first X, so its later save builds on a revision that A then
  // replaces.
  f.b.transport->exchange({});
  f.b.transport->acknowledgeIncoming();

  // A saves its newer X while B's exchange is between its fetch and its send.
  EncryptedCloudRecord newer = sealedRecord("x", CloudRecordKind::clip, 3000, 2, 2);
  std::atomic<bool> once = false;
  // The observer runs A's whole exchange while B's request to save X is on its way. A's newer copy
  // is thus on the server before B's save is judged, and that save is refused as a conflict.
  f.b.db.http->setObserver([&](const HttpRequest& request) {
    const bool savesX = request.url.find("/_bulk_docs") != std::string::npos &&
                        request.body.find("\"_id\":\"clip-x\"") != std::string::npos;
    // exchange(true) returns the former value, so the branch is taken for the first matching
    // request alone. B's second save, with the merged record, must pass undisturbed.
    if (request.method == "POST" && savesX && !once.exchange(true)) {
      f.a.transport->exchange({newer});
    }
  });
  CloudSyncExchange exchange = f.b.transport->exchange({sealedRecord("x", CloudRecordKind::clip, 2000, 9, 3)});
  // The observer holds references to locals of this test and is removed as soon as the exchange is
  // over.
  f.b.db.http->setObserver({});

  // A's copy has the later time, 3000 against 2000, and B's has the higher count, 9 against 2. The
  // merge is A's record with count 9.
  EncryptedCloudRecord merged = newer;
  merged.useCount = 9;
  EXPECT_NE(std::find(exchange.records.begin(), exchange.records.end(), merged), exchange.records.end());
  EXPECT_EQ(f.b.transport->buffer()->conflictRetryCount(), 1);
  EXPECT_EQ(f.b.transport->buffer()->outgoingCount(), 0u);
  // The merged record is what the server holds now.
  f.a.transport->acknowledgeIncoming();
  EXPECT_EQ(f.a.transport->exchange({}).records, std::vector<EncryptedCloudRecord>{merged});
}

TEST(CouchSyncTransportIntegration, AFirstRecordThatDoesNotDecodeIsPassedOver) {
  struct Case {
    const char* name;
    std::function<void(CloudRecord&)> spoil;
  };
  const std::vector<Case> cases{
      {"a kind this client does not know", [](CloudRecord& r) { r.recordType = "Note"; }},
      {"a required value missing", [](CloudRecord& r) { r.encryptedValues.erase("tag"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoComputers f;
    // The look is tried on a zone that does not exist, then on an empty one, then on one with a
    // single unreadable record. All three must read as empty without an error.
    EXPECT_EQ(f.a.transport->firstExistingRecord(), std::nullopt);
    CancellationToken none;
    f.a.db.database->saveZone(f.zone, none);
    EXPECT_EQ(f.b.transport->firstExistingRecord(), std::nullopt);
    CloudRecord foreign = testing::makeCloudRecord(f.zone, "clip-foreign");
    c.spoil(foreign);
    // Saving through the database goes around the transport, which would not produce such a
    // record. saveRecord returns a variant, and holding a CloudRecord means that the save
    // succeeded.
    ASSERT_TRUE(std::holds_alternative<CloudRecord>(f.a.db.database->saveRecord(foreign, none)));
    // Alone it leaves the tabrel empty; a readable record after it speaks for it.
    EXPECT_EQ(f.b.transport->firstExistingRecord(), std::nullopt);
    EncryptedCloudRecord valid = sealedClip();
    ASSERT_TRUE(std::holds_alternative<CloudRecord>(
        f.a.db.database->saveRecord(f.a.transport->makeRecord(valid, {cloudRecordName(valid), f.zone}), none)));
    EXPECT_EQ(f.b.transport->firstExistingRecord(), valid);
  }
}

// Quitting cancels a look that waits on the server.
TEST(CouchSyncTransportIntegration, ALookForTheFirstRecordEndsWhenItsTokenIsCancelled) {
  TwoComputers f;
  CancellationToken look;
  int requests = 0;
  // The token is cancelled from inside the first request, when the look is already under way. A
  // count of one then shows that no further request, such as a retry, was made.
  f.b.db.http->setObserver([&](const HttpRequest&) {
    ++requests;
    look.cancel();
  });
  try {
    f.b.transport->firstExistingRecord(look);
    ADD_FAILURE() << "no error";
  } catch (const CloudError& error) {
    EXPECT_EQ(error.code(), cloud_error_code::operationCancelled);
  }
  EXPECT_EQ(requests, 1);
}

TEST(CouchSyncTransportIntegration, AssetsTravelAndTheUploadFilesAreRemoved) {
  TwoComputers f;
  EncryptedCloudRecord x = sealedRecord("e621e1f8-c36c-495a-93fc-0c247a3e6e5f", CloudRecordKind::clip, 1000, 1, 1,
                                        {sealedAsset("payload-0", 100000), sealedAsset("payload-1", 3)});
  EncryptedCloudRecord settings = sealedRecord("settings", CloudRecordKind::settings, 1000, 0, 4);
  EncryptedCloudRecord tombstone =
      sealedRecord("0b4e4f4a-3c1e-4d5a-9f6e-2a7b8c9d0e1f", CloudRecordKind::tombstone, 2000, 0, 5);
  f.a.transport->exchange({x, settings, tombstone});
  std::vector<EncryptedCloudRecord> received = f.b.transport->exchange({}).records;
  EXPECT_EQ(received.size(), 3u);
  // The order in which records come back is not part of the contract here, so each is searched
  // for. The size check above rules out extras.
  for (const EncryptedCloudRecord& record : {x, settings, tombstone}) {
    EXPECT_NE(std::find(received.begin(), received.end(), record), received.end());
  }
  EXPECT_TRUE(std::filesystem::is_empty(f.a.folder.path() / "assets"));
}

TEST(CouchSyncTransportIntegration, DeletingTheZoneMakesTheNextFirstExchangeStartOver) {
  TwoComputers f;
  f.a.transport->exchange({sealedClip()});
  f.a.transport->deleteTabrelZone(testing::someTabrelKey());
  EXPECT_EQ(f.b.transport->firstExistingRecord(), std::nullopt);
  EXPECT_FALSE(f.a.stateStore->readState());
  // The deletion has cleared the stored state, and reset gives A a new engine without the old
  // one's knowledge of the zone. The next exchange therefore makes the zone again before it sends
  // y.
  f.a.transport->reset();
  EncryptedCloudRecord y = sealedClip();
  f.a.transport->exchange({y});
  EXPECT_EQ(f.b.transport->firstExistingRecord(), y);
}

}  // namespace
}  // namespace pellary
