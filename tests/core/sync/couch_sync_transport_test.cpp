/*
 * Runs the transport against an in-memory server, from the first check of the zone through
 * fetching, validating, sending and merging to acknowledging, stopping and resetting. Several
 * computers share one server but not their state stores or asset folders, so a record gets from
 * one to another only by way of the server. An exchange needs an earlier start or reset, and
 * fetched records are returned again until they are acknowledged. Failures and races are injected
 * through hooks on the server and the stores, and call counts show which requests were made or
 * left out.
 */
#include "core/sync/couch_sync_transport.h"

#include <gtest/gtest.h>

#include "core/foundation/json.h"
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

// One computer: a transport over the shared in-memory server, with its own
// state store and asset folder.
struct Computer {
  // The name becomes a subfolder, which keeps the asset files of computers under one temporary
  // folder apart. Without a validator argument the transport gets an empty function and accepts
  // fetched records unchecked.
  Computer(std::shared_ptr<InMemoryCloudDatabase> database, const TemporaryDirectory& folder, const std::string& name,
           CouchSyncTransport::IncomingValidator validator = {})
      : stateStore(std::make_shared<InMemorySyncStateStore>()),
        transport(CouchSyncTransport::make(std::move(database), stateStore, {zone, folder.path() / name / "assets"},
                                           std::move(validator))) {}

  std::shared_ptr<InMemorySyncStateStore> stateStore;
  std::shared_ptr<CouchSyncTransport> transport;
};

// The order of declaration matters: the server keeps its cache in the folder, and both computers
// take the server, so each must exist before the next is built.
struct TransportFixture {
  TemporaryDirectory folder{"pellary-transport"};
  std::shared_ptr<InMemoryCloudDatabase> server =
      std::make_shared<InMemoryCloudDatabase>(zone, folder.path() / "server-cache");
  Computer a{server, folder, "a"};
  Computer b{server, folder, "b"};

  static std::string nameOf(const EncryptedCloudRecord& record) { return cloudRecordName(record); }
};

// Returns the caught error by value so that a test can compare it and read its text. An exception
// of another type is not caught here and fails the test as unexpected.
CouchSyncTransportError transportError(const std::function<void()>& call) {
  try {
    call();
  } catch (const CouchSyncTransportError& error) {
    return error;
  }
  // ADD_FAILURE is used because FAIL returns from the function without a value and so cannot stand
  // in one that returns an error. The error returned below merely satisfies the signature; the
  // test has already failed.
  ADD_FAILURE() << "no transport error";
  return CouchSyncTransportError::notStarted();
}

// An empty store gives a default state, so a caller that needs to know whether anything was
// written must ask the store itself.
CloudSyncEngineState storedState(InMemorySyncStateStore& store) {
  std::optional<Bytes> bytes = store.state();
  if (!bytes) return {};
  return fromJson<CloudSyncEngineState>(parseJson(stringFromBytes(*bytes)));
}

TEST(CouchSyncTransport, AnExchangeBeforeStartThrowsNotStartedAndTouchesNothing) {
  TransportFixture f;
  CouchSyncTransportError error = transportError([&] { f.a.transport->exchange({sealedClip()}); });
  EXPECT_EQ(error, CouchSyncTransportError::notStarted());
  EXPECT_STREQ(error.what(), "Synchronization with the sync server has not started yet.");
  // The refusal comes before the account is asked for and before the record is registered. Had the
  // record been queued, a later exchange would send something the caller was told had failed.
  EXPECT_EQ(f.server->calls("account"), 0);
  EXPECT_EQ(f.a.stateStore->writes(), 0);
  EXPECT_EQ(f.a.transport->buffer()->outgoingCount(), 0u);
}

TEST(CouchSyncTransport, TheFirstExchangeMakesTheZoneAndTheSecondSkipsTheCheck) {
  TransportFixture f;
  f.a.transport->start();
  EncryptedCloudRecord x = sealedClip();
  CloudSyncExchange first = f.a.transport->exchange({x});
  // The record just saved is not read back by the second fetch.
  EXPECT_TRUE(first.records.empty());
  EXPECT_FALSE(first.cloudRecordCount);
  EXPECT_TRUE(f.server->zoneExists());
  EXPECT_TRUE(f.server->serverRecord(f.nameOf(x)));
  // The zones are listed once, during the first exchange. The count is still one after the second
  // exchange, so a passed check is remembered for as long as this transport runs.
  EXPECT_EQ(f.server->calls("allRecordZones"), 1);
  EXPECT_EQ(f.a.transport->buffer()->outgoingCount(), 0u);

  f.a.transport->exchange({});
  EXPECT_EQ(f.server->calls("allRecordZones"), 1);
  // The stored state carries no pending work once everything is sent.
  CloudSyncEngineState state = storedState(*f.a.stateStore);
  EXPECT_TRUE(state.pendingRecordSaves.empty());
  EXPECT_TRUE(state.pendingZoneSaves.empty());
}

TEST(CouchSyncTransport, AnAccountThatIsNotAvailableFailsTheCheck) {
  TransportFixture f;
  f.a.transport->start();
  // An empty account stands for a computer that is not signed in. The check fails on it before a
  // record is sent.
  f.server->setAccount({});
  CouchSyncTransportError error = transportError([&] { f.a.transport->exchange({sealedClip()}); });
  EXPECT_EQ(error, CouchSyncTransportError::accountUnavailable());
  EXPECT_STREQ(error.what(), "Sign in to the sync server and try the tabrel check again.");
  EXPECT_EQ(f.server->calls("saveRecord"), 0);
}

TEST(CouchSyncTransport, AFirstRecordThatFailsValidationSendsNothingAndIsCheckedAgain) {
  TransportFixture f;
  f.a.transport->start();
  // Puts a record on the server, so that the new computer finds a first record to validate during
  // its check.
  f.a.transport->exchange({sealedClip()});
  int validations = 0;
  Computer c(f.server, f.folder, "c", [&validations](const std::vector<EncryptedCloudRecord>&) {
    ++validations;
    throw std::runtime_error("sealed under another key");
  });
  c.transport->start();
  int saves = f.server->calls("saveRecord");
  EXPECT_THROW(c.transport->exchange({sealedClip()}), std::runtime_error);
  EXPECT_THROW(c.transport->exchange({sealedClip()}), std::runtime_error);
  // Two exchanges give two validations: a failed check is not remembered as passed, and a failed
  // one does not block the next attempt either.
  EXPECT_EQ(validations, 2);
  EXPECT_EQ(f.server->calls("saveRecord"), saves);
}

TEST(CouchSyncTransport, FetchedRecordsThatFailValidationGoBackToTheBuffer) {
  TransportFixture f;
  f.a.transport->start();
  f.a.transport->exchange({});  // the zone exists, empty, so the check passes
  // The flag lets the validator accept at first and refuse later. The check has to pass while the
  // zone is empty, so that the refusal strikes the fetched records and not the look at the first
  // record.
  bool refuse = false;
  Computer c(f.server, f.folder, "c", [&refuse](const std::vector<EncryptedCloudRecord>&) {
    if (refuse) throw std::runtime_error("sealed under another key");
  });
  c.transport->start();
  c.transport->exchange({});
  f.a.transport->exchange({sealedClip(), sealedClip()});
  refuse = true;
  int saves = f.server->calls("saveRecord");
  EXPECT_THROW(c.transport->exchange({sealedClip()}), std::runtime_error);
  // The two fetched records are kept for a later exchange. They would otherwise be lost, because
  // the engine has already handed them over and would not fetch them again while it runs.
  EXPECT_EQ(c.transport->buffer()->incomingCount(), 2u);
  EXPECT_EQ(f.server->calls("saveRecord"), saves);
}

TEST(CouchSyncTransport, ASendThatMergesOneConflictSendsAgainThenFetches) {
  TransportFixture f;
  f.a.transport->start();
  f.b.transport->start();
  EncryptedCloudRecord x = sealedRecord("x", CloudRecordKind::clip, 1000, 1, 1);
  f.a.transport->exchange({x});
  f.b.transport->exchange({});
  f.b.transport->acknowledgeIncoming();

  // Another computer writes a newer X between b's fetch and its send.
  EncryptedCloudRecord newer = sealedRecord("x", CloudRecordKind::clip, 3000, 2, 2);
  bool once = false;
  // The hook runs before the server judges a save, which opens the gap between fetch and send. The
  // flag limits it to the first save of X; without it the merged record would meet a conflict as
  // well.
  f.server->beforeSave([&](const CloudRecord& record) {
    if (once || record.recordID.recordName != "clip-x") return;
    once = true;
    f.server->putAsAnotherComputer(f.a.transport->makeRecord(newer, record.recordID));
  });
  EncryptedCloudRecord older = sealedRecord("x", CloudRecordKind::clip, 2000, 7, 3);
  int saves = f.server->calls("saveRecord");
  CloudSyncExchange exchange = f.b.transport->exchange({older});

  // The newer copy has time 3000 and count 2, the older one time 2000 and count 7. The merge keeps
  // the newer record and raises its count to 7.
  EncryptedCloudRecord merged = newer;
  merged.useCount = 7;
  // The first save is refused and the second carries the merged record. The count is taken as a
  // difference because the exchanges above have saved records too.
  EXPECT_EQ(f.server->calls("saveRecord") - saves, 2);
  EXPECT_EQ(f.b.transport->buffer()->conflictRetryCount(), 1);
  EXPECT_NE(std::find(exchange.records.begin(), exchange.records.end(), merged), exchange.records.end());
  EXPECT_EQ(f.b.transport->decodeRecord(*f.server->serverRecord("clip-x")), merged);
  EXPECT_EQ(f.b.transport->buffer()->outgoingCount(), 0u);
}

TEST(CouchSyncTransport, AsManySendsAsAllowedThatEachMergeEndInConflictingChanges) {
  TransportFixture f;
  f.a.transport->start();
  f.b.transport->start();
  f.a.transport->exchange({sealedRecord("x", CloudRecordKind::clip, 1000)});
  f.b.transport->exchange({});
  f.b.transport->acknowledgeIncoming();
  // This record reaches b in the fetch that precedes the sends. It is there to show that an
  // exchange ending in an error does not lose what it fetched.
  EncryptedCloudRecord fetched = sealedClip(5000);
  f.a.transport->exchange({fetched});

  double time = 10000;
  // Before each save of X the server gets a still newer copy, with times 11000, 12000 and so on.
  // Every send therefore ends in a merge, and only the limit on sends ends the exchange.
  f.server->beforeSave([&](const CloudRecord& record) {
    if (record.recordID.recordName != "clip-x") return;
    time += 1000;
    f.server->putAsAnotherComputer(
        f.a.transport->makeRecord(sealedRecord("x", CloudRecordKind::clip, time), record.recordID));
  });
  CouchSyncTransportError error =
      transportError([&] { f.b.transport->exchange({sealedRecord("x", CloudRecordKind::clip, 2000)}); });
  EXPECT_EQ(error, CouchSyncTransportError::conflictingChanges());
  EXPECT_STREQ(error.what(), "Sync server changes are still being reconciled. Sync will try again shortly.");
  // One merge is counted for each send, so the count reaches the limit exactly.
  EXPECT_EQ(f.b.transport->buffer()->conflictRetryCount(), CouchSyncTransportConfiguration{}.maximumSends);
  std::vector<EncryptedCloudRecord> waiting = f.b.transport->buffer()->drainIncoming();
  EXPECT_NE(std::find(waiting.begin(), waiting.end(), fetched), waiting.end());
}

TEST(CouchSyncTransport, AFailedSendPutsTheFetchedRecordsBackAndThrowsThePlatformError) {
  TransportFixture f;
  f.a.transport->start();
  f.b.transport->start();
  // Gets the check of the zone out of the way, so that the next exchange of b goes on to fetch and
  // send.
  f.b.transport->exchange({});
  EncryptedCloudRecord fetched = sealedClip();
  f.a.transport->exchange({fetched});
  EncryptedCloudRecord mine = sealedClip();
  f.server->refuseNextSave(f.nameOf(mine), CloudError(code::quotaExceeded, "full"));
  try {
    f.b.transport->exchange({mine});
    FAIL() << "no error";
  } catch (const CloudError& error) {
    // The refusal of a single record arrives wrapped in a partial failure, and the quota code is
    // found on the item inside. Since that is no conflict, the error is thrown as it came and the
    // send is not repeated.
    EXPECT_EQ(error.code(), code::partialFailure);
    EXPECT_FALSE(CouchSyncTransport::isConflict(error));
  }
  EXPECT_EQ(f.b.transport->buffer()->drainIncoming(), std::vector<EncryptedCloudRecord>{fetched});
  // The refused record waits in the buffer for the next registration.
  EXPECT_EQ(f.b.transport->buffer()->outgoingCount(), 1u);
}

// A partial failure counts as a conflict when at least one item is a conflict and the others are
// conflicts or code 22. Thus 14 with 22 is a conflict, 14 with 9 is not, and 22 alone is not. A
// partial failure without items is not one either, so it is not enough that no item speaks against
// it.
TEST(CouchSyncTransport, IsConflictTable) {
  auto partial = [](std::vector<int> codes) {
    std::map<std::string, CloudError> items;
    // The keys r0, r1 and so on keep the items apart, since a map would drop a second entry with
    // the same name.
    for (std::size_t i = 0; i < codes.size(); ++i) items.emplace("r" + std::to_string(i), CloudError(codes[i], ""));
    return CloudError::partialFailure(std::move(items));
  };
  struct Case {
    const char* name;
    std::function<bool()> test;
    bool expected;
  };
  const Case cases[] = {
      {"not a cloud error", [] { return CouchSyncTransport::isConflict(std::runtime_error("x")); }, false},
      {"server record changed", [] { return CouchSyncTransport::isConflict(CloudError(14, "")); }, true},
      {"network failure", [] { return CouchSyncTransport::isConflict(CloudError(4, "")); }, false},
      {"partial without items", [&] { return CouchSyncTransport::isConflict(partial({})); }, false},
      {"partial 14", [&] { return CouchSyncTransport::isConflict(partial({14})); }, true},
      {"partial 14 and 22",
       [&] {
         return CouchSyncTransport::isConflict(partial({14, 22}));
       },
       true},
      {"partial 14 and 9",
       [&] {
         return CouchSyncTransport::isConflict(partial({14, 9}));
       },
       false},
      {"partial 22 only",
       [&] {
         return CouchSyncTransport::isConflict(partial({22, 22}));
       },
       false},
      {"nested partial",
       [&] {
         // The inner partial failure holds just code 14 and counts as a conflict itself, so the
         // test is applied to nested errors in the same way. Next to it, code 22 does not change
         // the result.
         std::map<std::string, CloudError> items;
         items.emplace("a", partial({14}));
         items.emplace("b", CloudError(22, ""));
         return CouchSyncTransport::isConflict(CloudError::partialFailure(std::move(items)));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.test(), c.expected);
  }
}

TEST(CouchSyncTransport, FetchedRecordsComeAgainUntilAcknowledgedAlsoAfterARestart) {
  TransportFixture f;
  f.a.transport->start();
  f.b.transport->start();
  EncryptedCloudRecord x = sealedClip();
  f.a.transport->exchange({x});

  EXPECT_EQ(f.b.transport->exchange({}).records, std::vector<EncryptedCloudRecord>{x});
  EXPECT_EQ(f.b.transport->exchange({}).records, std::vector<EncryptedCloudRecord>{x});
  // stop drops the buffer, so x can come back only because the stored fetch position still lies
  // before it.
  f.b.transport->stop();
  f.b.transport->start();
  EXPECT_EQ(f.b.transport->exchange({}).records, std::vector<EncryptedCloudRecord>{x});
  f.b.transport->acknowledgeIncoming();
  EXPECT_TRUE(f.b.transport->exchange({}).records.empty());

  // A fresh transport over the stored state starts after the acknowledged records.
  Computer restarted(f.server, f.folder, "b2");
  // The state is put in place before start, which is when the transport reads it. The folder name
  // differs from b's, so nothing but this state links the two.
  restarted.stateStore->setState(f.b.stateStore->state());
  restarted.transport->start();
  EXPECT_TRUE(restarted.transport->exchange({}).records.empty());
}

TEST(CouchSyncTransport, AStoredStateThatDoesNotDecodeFailsStartAndStays) {
  TransportFixture f;
  // The bytes are valid JSON, but the field holds a number where the state has a list, so it is
  // decoding into the state that fails.
  f.a.stateStore->setState(bytesFromString("{\"pendingZoneSaves\": 3}"));
  EXPECT_THROW(f.a.transport->start(), JsonDecodingError);
  // A failed start leaves the transport as if start had not been called. The stored bytes are also
  // left alone and not replaced by an empty state.
  EXPECT_EQ(transportError([&] { f.a.transport->exchange({}); }), CouchSyncTransportError::notStarted());
  EXPECT_EQ(f.a.stateStore->state(), bytesFromString("{\"pendingZoneSaves\": 3}"));
  f.a.stateStore->failReads(true);
  EXPECT_THROW(f.a.transport->start(), std::runtime_error);
}

TEST(CouchSyncTransport, ResetWithoutStartMakesAnEngineAndAFailedResetKeepsTheOldOne) {
  TransportFixture f;
  // reset makes a new engine, so it can take the place of start, and the exchange after it works.
  f.a.transport->reset();
  EncryptedCloudRecord x = sealedClip();
  f.a.transport->exchange({x});
  EXPECT_TRUE(f.server->serverRecord(f.nameOf(x)));

  // The reset fails on its write to the store. The exchange below succeeds without another start,
  // so the engine in use must not be given up before that write has worked.
  f.a.stateStore->failWrites(true);
  EXPECT_THROW(f.a.transport->reset(), std::runtime_error);
  f.a.stateStore->failWrites(false);
  EXPECT_NO_THROW(f.a.transport->exchange({sealedClip()}));
}

// No engine exists here, yet both queues must still be emptied, so clearing the buffer may not
// depend on there being an engine to stop.
TEST(CouchSyncTransport, StopWithoutStartEmptiesTheBuffer) {
  TransportFixture f;
  f.a.transport->buffer()->appendIncoming({sealedClip()});
  f.a.transport->buffer()->registerOutgoing({sealedClip()}, zone);
  f.a.transport->stop();
  EXPECT_EQ(f.a.transport->buffer()->incomingCount(), 0u);
  EXPECT_EQ(f.a.transport->buffer()->outgoingCount(), 0u);
}

// A record this client cannot read (a kind it does not know, a document
// that does not decode) says nothing about the tabrel: the next one speaks
// for it, and a zone of nothing else reads as empty.
TEST(CouchSyncTransport, TheFirstExistingRecordIsTheFirstOneThisClientCanRead) {
  // Shared by both parts of the test, which use a server each. The inner scope ends the first
  // fixture before the second takes the same name.
  CloudRecord foreign;
  foreign.recordID = {"note-1", zone};
  foreign.recordType = "Note";
  {
    TransportFixture f;
    EXPECT_EQ(f.a.transport->firstExistingRecord(), std::nullopt);  // no zone
    f.server->putAsAnotherComputer(foreign);
    EXPECT_EQ(f.a.transport->firstExistingRecord(), std::nullopt);
  }
  TransportFixture f;
  f.server->putAsAnotherComputer(foreign);
  EncryptedCloudRecord valid = sealedClip();
  // Stored after the foreign record, so the look must go past that one to reach this.
  f.server->putAsAnotherComputer(f.a.transport->makeRecord(valid, {f.nameOf(valid), zone}));
  EXPECT_EQ(f.a.transport->firstExistingRecord(), valid);
}

TEST(CouchSyncTransport, TheFirstExistingRecordIsLookedForPastAPageOfBrokenDocuments) {
  TransportFixture f;
  // As many broken documents as a page holds fill the first page completely. A look that gave up
  // after one page would call the tabrel empty although a readable record follows, so at least two
  // fetches are expected.
  for (int i = 0; i < CouchSyncTransport::firstRecordPageLimit; ++i)
    f.server->putBrokenDocument("b" + std::to_string(i));
  EncryptedCloudRecord valid = sealedClip();
  f.server->putAsAnotherComputer(f.a.transport->makeRecord(valid, {f.nameOf(valid), zone}));
  EXPECT_EQ(f.a.transport->firstExistingRecord(), valid);
  EXPECT_GE(f.server->calls("fetch"), 2);
}

TEST(CouchSyncTransport, TheFirstExistingRecordNeedsAnAvailableAccount) {
  TransportFixture f;
  // Without an account the look must throw. Returning nothing would be taken for an empty tabrel.
  f.server->setAccount({});
  EXPECT_EQ(transportError([&] { f.a.transport->firstExistingRecord(); }),
            CouchSyncTransportError::accountUnavailable());
  EXPECT_EQ(transportError([&] { f.a.transport->deleteTabrelZone(testing::someTabrelKey()); }),
            CouchSyncTransportError::accountUnavailable());
}

TEST(CouchSyncTransport, DeletingTheZoneAndClearingTheClientStateForgetTheStoredState) {
  TransportFixture f;
  f.a.transport->start();
  f.a.transport->exchange({sealedClip()});
  ASSERT_TRUE(f.a.stateStore->state());
  f.a.transport->deleteTabrelZone(testing::someTabrelKey());
  EXPECT_FALSE(f.server->zoneExists());
  EXPECT_FALSE(f.a.stateStore->state());
  f.a.transport->deleteTabrelZone(testing::someTabrelKey());  // an absent zone is no error

  // The deletion above has already removed the state, so a new one is set to give clearClientState
  // something to remove. Unlike the deletion, this call is made for what the client holds, and the
  // buffer has to go with the state.
  f.a.stateStore->setState(Bytes{1});
  f.a.transport->buffer()->appendIncoming({sealedClip()});
  f.a.transport->clearClientState();
  EXPECT_FALSE(f.a.stateStore->state());
  EXPECT_EQ(f.a.transport->buffer()->incomingCount(), 0u);
}

TEST(CouchSyncTransport, AssetsTravelBetweenComputers) {
  TransportFixture f;
  f.a.transport->start();
  f.b.transport->start();
  EncryptedCloudRecord x = sealedRecord("x", CloudRecordKind::clip, 1000, 1, 1,
                                        {sealedAsset("payload-0", 5000), sealedAsset("payload-2", 9)});
  f.a.transport->exchange({x});
  // Comparing whole records covers the assets too, so both of them, of 5000 and 9 bytes, must
  // arrive unchanged and under their own names.
  EXPECT_EQ(f.b.transport->exchange({}).records, std::vector<EncryptedCloudRecord>{x});
  // The upload's temporary file is gone once the record is saved.
  EXPECT_TRUE(std::filesystem::is_empty(f.folder.path() / "a" / "assets"));
}

}  // namespace
}  // namespace pellary
