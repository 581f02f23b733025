// Two homes, each with its own folder, store and key manager holding one
// tabrel key restored from the same recovery phrase, synchronise through the
// local CouchDB-protocol test server; each test on a database of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/sync/cloud_tabrel_discovery.h"
#include "tests/support/counting_key_manager.h"
#include "tests/support/sync_home.h"

namespace pellary {
namespace {

using testing::SyncHome;

ClipPayload textClip(const std::string& text, double createdAt) {
  return testing::syncTextClip(text, Date::fromSecondsSince1970(createdAt));
}

// Puts identifiers in the order of their text, the order in which the tests expect allClipUUIDs to
// list them. Taking the vector by value leaves the caller's own order alone.
std::vector<Uuid> sorted(std::vector<Uuid> uuids) {
  std::sort(uuids.begin(), uuids.end(), [](const Uuid& a, const Uuid& b) { return a.text() < b.text(); });
  return uuids;
}

// Members are built in the order declared, so the zone and phrase must stay above the two homes
// that take them. Both coordinators start only once both homes exist.
struct TwoHomes {
  TwoHomes() {
    a.coordinator->start();
    b.coordinator->start();
  }
  std::string zone = testing::PouchdbServer::shared().freshDatabaseName();
  std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  SyncHome a{zone, phrase};
  SyncHome b{zone, phrase};
};

// The lifetime is 7 * 86'400 = 604'800 seconds; the first test compares it to see that the rule
// arrived.
const RetentionRule weekRule{std::nullopt, RetentionScope::global, std::nullopt, RetentionAction::store,
                             7 * 86'400.0, std::nullopt,           true};

TEST(TabrelSyncIntegration, ClipsDeletionsAndSettingsOfOneHomeReachTheOther) {
  TwoHomes f;
  std::vector<Uuid> kept;
  Uuid deleted;
  for (int i = 0; i < 3; ++i) {
    Clip stored = f.a.store->save(textClip("entry " + std::to_string(i), 1'700'000'000 + i));
    // Saving to the store does not tell the coordinator anything here, so the tests enqueue each
    // change by hand after making it.
    f.a.coordinator->enqueue(SyncChange::upsert(stored.uuid));
    if (i == 1) {
      deleted = stored.uuid;
    } else {
      kept.push_back(stored.uuid);
    }
  }
  // The upsert of entry 1 has not been sent yet, so the deletion replaces it among the pending
  // changes and the other home should end with entries 0 and 2 only.
  f.a.store->deleteClip(deleted, true);
  f.a.coordinator->enqueue(SyncChange::deleteClip(deleted));
  f.a.store->replaceRetentionRules({weekRule});
  f.a.repository->markSettingsChanged({"^build-[0-9]+$"}, Date::now());
  // Retention rules and the allowlist travel together, so one settings change covers both edits
  // above.
  f.a.coordinator->enqueue(SyncChange::settings());

  f.a.coordinator->synchronize();
  EXPECT_TRUE(f.a.coordinator->pendingChanges().empty());
  // The order matters: the second home can only receive what the first has already sent.
  f.b.coordinator->synchronize();

  EXPECT_EQ(f.b.store->allClipUUIDs(), sorted(kept));
  for (const Uuid& uuid : kept) {
    std::optional<ClipPayload> there = f.b.store->clip(uuid);
    ASSERT_TRUE(there);
    EXPECT_EQ(there->representations, f.a.store->clip(uuid)->representations);
    EXPECT_EQ(there->clip.previewText, f.a.store->clip(uuid)->clip.previewText);
  }
  std::vector<RetentionRule> rules = f.b.store->retentionRules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].ttl, weekRule.ttl);
  EXPECT_EQ(f.b.repository->settings().safePatternAllowlist, std::vector<std::string>{"^build-[0-9]+$"});
  // A newly opened stream holds the current status at once, so it can be read without waiting for
  // another pass.
  EXPECT_EQ(f.b.coordinator->status().tryNext()->state, TabrelSyncState::idle);
}

TEST(TabrelSyncIntegration, AClipEditedAfterItsDeletionElsewhereSurvivesAndComesBack) {
  TwoHomes f;
  Clip x = f.a.store->save(textClip("shared entry", 1'700'000'000));
  f.a.coordinator->enqueue(SyncChange::upsert(x.uuid));
  f.a.coordinator->synchronize();
  f.b.coordinator->synchronize();
  ASSERT_TRUE(f.b.store->clip(x.uuid));

  f.a.store->deleteClip(x.uuid, true);
  f.a.coordinator->enqueue(SyncChange::deleteClip(x.uuid));
  // The edit is dated from the recorded deletion time rather than from the clock, which places it
  // exactly 5 seconds after the deletion however fast the test runs.
  std::optional<Date> deletedAt = f.a.repository->deletedAt(x.uuid);
  ASSERT_TRUE(deletedAt);
  Clip edited = f.b.store->clip(x.uuid)->clip;
  edited.modifiedAt = *deletedAt + 5;
  edited.isPinned = true;
  // The second home edits its copy before it has heard of the deletion, so the two changes meet
  // only during synchronisation.
  f.b.store->update(edited);
  f.b.coordinator->enqueue(SyncChange::upsert(x.uuid));

  // The first home sends its deletion. The second then meets it, keeps its own later version and
  // sends that up.
  f.a.coordinator->synchronize();
  f.b.coordinator->synchronize();
  std::optional<ClipPayload> onB = f.b.store->clip(x.uuid);
  ASSERT_TRUE(onB);
  EXPECT_TRUE(onB->clip.isPinned);

  // Only this further pass brings the edit back to the first home, which must accept it in spite
  // of its own recorded deletion.
  f.a.coordinator->synchronize();
  std::optional<ClipPayload> backOnA = f.a.store->clip(x.uuid);
  ASSERT_TRUE(backOnA);
  EXPECT_TRUE(backOnA->clip.isPinned);
  // Sealing rounds times, so the edit's time has to be rounded in the same way before the two can
  // be equal.
  EXPECT_EQ(backOnA->clip.modifiedAt, CloudPayloadCipher::sealedTime(edited.modifiedAt));
}

TEST(TabrelSyncIntegration, AStorageFullSaveFailsThePassAndGoesUpWithTheNextOne) {
  TwoHomes f;
  std::vector<Uuid> uuids;
  for (int i = 0; i < 3; ++i) {
    uuids.push_back(f.a.store->save(textClip("entry " + std::to_string(i), 1'700'000'000 + i)).uuid);
    f.a.coordinator->enqueue(SyncChange::upsert(uuids.back()));
  }
  SyncStatusStream statuses = f.a.coordinator->status();
  // One bulk save is answered with 413, which the sync reports as full storage. The fault is used
  // up by that request, so the second pass below goes through without any further setup.
  f.a.db.http->failNext("POST", "/_bulk_docs", 413L);

  EXPECT_THROW(f.a.coordinator->synchronize(), CloudError);
  // Proves that the error came from the planned fault and not from some other request.
  EXPECT_EQ(f.a.db.http->firedCount(), 1);
  std::optional<TabrelSyncStatus> last;
  while (std::optional<TabrelSyncStatus> status = statuses.tryNext()) last = status;
  ASSERT_TRUE(last);
  EXPECT_EQ(last->state, TabrelSyncState::failed);
  EXPECT_EQ(last->message, "Your sync server storage is full. Free up space to resume synchronization.");
  // Checking the middle entry shows that a refused save is not mistaken for a sent one.
  EXPECT_TRUE(f.a.coordinator->pendingChanges().count(SyncChange::upsert(uuids[1])));

  f.a.coordinator->synchronize();
  EXPECT_TRUE(f.a.coordinator->pendingChanges().empty());
  f.b.coordinator->synchronize();
  EXPECT_EQ(f.b.store->allClipUUIDs(), sorted(uuids));
}

TEST(TabrelSyncIntegration, DiscoveryTellsAnEmptyServerOwnRecordsAndRecordsOfAnotherKey) {
  TwoHomes f;
  // The lambda copies the home's transport pointer, so the discovery it returns does not depend on
  // the reference to the home.
  auto readFrom = [](SyncHome& home) {
    return CloudTabrelDiscovery([transport = home.transport] { return transport->keyCheckRecords(); });
  };

  auto counting = std::make_shared<testing::CountingKeyManager>(Bytes(32, 1));
  EXPECT_EQ(readFrom(f.b).inspect(counting), CloudTabrelDiscoveryResult::empty());
  // An empty server is recognised from the lack of records alone, without asking the key manager
  // for anything.
  EXPECT_EQ(counting->calls(), 0);

  f.b.coordinator->enqueue(SyncChange::upsert(f.b.store->save(textClip("own", 1'700'000'000)).uuid));
  f.b.coordinator->synchronize();
  EXPECT_EQ(readFrom(f.b).inspect(f.b.keyManager), CloudTabrelDiscoveryResult::matching());
  // The first home has sent nothing itself; it opens the other's records because both keys come
  // from one phrase.
  EXPECT_EQ(readFrom(f.a).inspect(f.a.keyManager), CloudTabrelDiscoveryResult::matching());

  // A third computer with a key of its own fills another database.
  SyncHome stranger(testing::PouchdbServer::shared().freshDatabaseName(), testing::freshRecoveryPhrase());
  stranger.coordinator->start();
  stranger.coordinator->enqueue(SyncChange::upsert(stranger.store->save(textClip("foreign", 1'700'000'000)).uuid));
  stranger.coordinator->synchronize();
  // The visitor shares the stranger's database but not its phrase, so it can read the records and
  // not open them. Its coordinator is left unstarted, since discovery needs only the transport.
  SyncHome visitor(stranger.db.zoneName, f.phrase);
  std::optional<EncryptedCloudRecord> foreign = visitor.transport->firstExistingRecord();
  ASSERT_TRUE(foreign);
  // The result carries the very record that could not be opened, and the comparison includes it.
  EXPECT_EQ(readFrom(visitor).inspect(visitor.keyManager), CloudTabrelDiscoveryResult::recoveryRequired(*foreign));
}

}  // namespace
}  // namespace pellary
