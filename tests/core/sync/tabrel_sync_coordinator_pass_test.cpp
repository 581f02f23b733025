// One sync pass of the coordinator over the fake repository and transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/store/keys/crypto_authentication_failure.h"
#include "tests/core/sync/tabrel_sync_coordinator_fixture.h"

namespace pellary {
namespace {

using testing::syncClip;
using testing::syncPayload;
using testing::TabrelSyncCoordinatorTest;

// Adds what the pass tests share. A test stores local data, queues the server's reply, enqueues
// changes, calls startAndLook and then synchronize. It then checks four places: the batch the
// transport was sent, the repository's log or contents, the changes still pending, and the
// statuses published.
class TabrelSyncCoordinatorPassTest : public TabrelSyncCoordinatorTest {
 protected:
  // Throws away whatever start published, so the next call to published returns statuses of the
  // pass alone.
  void startAndLook() {
    coordinator->start();
    published();
  }
  // Keeps the order of the records, since some tests compare the order in which they were sent.
  static std::vector<std::string> kindsAndIdentifiers(const std::vector<EncryptedCloudRecord>& records) {
    std::vector<std::string> result;
    for (const EncryptedCloudRecord& record : records) {
      result.push_back(std::string(rawValue(record.kind)) + " " + record.identifier);
    }
    return result;
  }
  SyncSettingsPayload settings(double modifiedAt, std::vector<std::string> allowlist = {"^ok$"}) {
    return {{}, std::move(allowlist), Date::fromSecondsSince1970(modifiedAt)};
  }
};

TEST_F(TabrelSyncCoordinatorPassTest, APassWithNothingPendingStillExchangesAppliesAndEndsIdle) {
  const Clip incoming = syncClip(1000);
  transport->reply({{remote(syncPayload(incoming))}, 7});
  startAndLook();
  // Set after start, so the date in the idle status can only match if the clock is read during the
  // pass and not at the start.
  clock = 1'900'000'000;

  coordinator->synchronize();

  ASSERT_EQ(transport->exchanges(), 1);
  EXPECT_TRUE(transport->sent()[0].empty());
  EXPECT_TRUE(repository->stored(incoming.uuid));
  EXPECT_EQ(transport->acknowledgements(), 1);
  std::vector<TabrelSyncStatus> statuses = published();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], (TabrelSyncStatus{TabrelSyncState::syncing, std::nullopt, 0, std::nullopt, 0, std::nullopt}));
  // The local count rises from 0 to 1 because the received clip is stored before this status is
  // built. The 7 is the count from the reply, and the sealed bytes stay 0 as nothing was sent.
  EXPECT_EQ(statuses[1], (TabrelSyncStatus{TabrelSyncState::idle, Date::fromSecondsSince1970(1'900'000'000), 1, 7, 0,
                                           std::nullopt}));
}

TEST_F(TabrelSyncCoordinatorPassTest, OutgoingRecordsGoUpsertsFirstThenDeletionsThenSettings) {
  const Clip a = syncClip(1000), c = syncClip(1000);
  const Uuid b = Uuid::random(), d = Uuid::random();
  repository->put(syncPayload(a));
  repository->put(syncPayload(c));
  // Enqueued in the reverse of the expected order of kinds, so a batch that merely kept the order
  // of arrival would fail.
  coordinator->enqueue(SyncChange::settings());
  coordinator->enqueue(SyncChange::deleteClip(d));
  coordinator->enqueue(SyncChange::deleteClip(b));
  coordinator->enqueue(SyncChange::upsert(c.uuid));
  coordinator->enqueue(SyncChange::upsert(a.uuid));
  startAndLook();

  coordinator->synchronize();

  auto lower = [](const Uuid& u) { return u.lowercased(); };
  // The uuids are random, so the expected order is worked out here. Comparing text() agrees with
  // the lowercase identifiers, because digits sort before letters in either case.
  const auto [first, second] = std::minmax(a.uuid, c.uuid, [](auto& x, auto& y) { return x.text() < y.text(); });
  const auto [third, fourth] = std::minmax(b, d, [](auto& x, auto& y) { return x.text() < y.text(); });
  EXPECT_EQ(kindsAndIdentifiers(transport->sent().at(0)),
            (std::vector<std::string>{"Clip " + lower(first), "Clip " + lower(second), "DeletedClip " + lower(third),
                                      "DeletedClip " + lower(fourth), "Settings settings"}));
  EXPECT_TRUE(coordinator->pendingChanges().empty());
}

TEST_F(TabrelSyncCoordinatorPassTest, ATombstoneCarriesTheStoredDeletionTimeOrElseTheTimeItIsBuilt) {
  const Uuid kept = Uuid::random(), unknown = Uuid::random();
  repository->putTombstone(kept, Date::fromSecondsSince1970(1234.5));
  coordinator->enqueue(SyncChange::deleteClip(kept));
  coordinator->enqueue(SyncChange::deleteClip(unknown));
  startAndLook();
  // Moved after the enqueue and the start. The deletion without a stored time must therefore carry
  // 5000, the time its record is built, and not the 1'800'000'000 at which it was enqueued.
  clock = 5000;

  coordinator->synchronize();

  std::vector<EncryptedCloudRecord> sent = transport->sent().at(0);
  ASSERT_EQ(sent.size(), 2u);
  for (const EncryptedCloudRecord& record : sent) {
    SyncTombstonePayload tombstone = cipher.openTombstone(record);
    Date expected = Date::fromSecondsSince1970(tombstone.uuid == kept ? 1234.5 : 5000);
    EXPECT_EQ(tombstone.deletedAt, expected);
    // The time readable outside the seal has to match the one inside it.
    EXPECT_EQ(record.modifiedAt, expected);
  }
}

TEST_F(TabrelSyncCoordinatorPassTest, AnUpsertOfAClipThatIsGoneOrExcludedSendsNothingAndIsForgotten) {
  // This policy leaves out images and credit card clips and turns settings off. With the clip's
  // own syncExcluded flag, that gives each of the three clips below a different reason to be held
  // back.
  make(SyncSelectionPolicy{{ClipKind::image}, {PrivacyCategory::creditCard}, false});
  Clip excluded = syncClip(1000), image = syncClip(1000), card = syncClip(1000);
  excluded.syncExcluded = true;
  image.kind = ClipKind::image;
  card.category = PrivacyCategory::creditCard;
  for (const Clip& clip : {excluded, image, card}) {
    repository->put(syncPayload(clip));
    coordinator->enqueue(SyncChange::upsert(clip.uuid));
  }
  // No clip is stored under this uuid, as when one is deleted locally after its change was
  // recorded.
  coordinator->enqueue(SyncChange::upsert(Uuid::random()));
  coordinator->enqueue(SyncChange::settings());
  startAndLook();

  coordinator->synchronize();

  EXPECT_TRUE(transport->sent().at(0).empty());
  // Changes that produce no record are dropped too; otherwise they would stay pending and be
  // looked at again in later passes.
  EXPECT_TRUE(coordinator->pendingChanges().empty());
}

TEST_F(TabrelSyncCoordinatorPassTest, IncomingRecordsApplyDeletionsThenClipsThenSettingsEachByIdentifier) {
  const Clip x = syncClip(1000), y = syncClip(1000);
  const Uuid gone1 = Uuid::random(), gone2 = Uuid::random();
  // Older than the incoming settings at 20, so those are applied and show up in the log.
  repository->setSettings(settings(10));
  // The kinds are mixed on purpose: the pass has to sort the reply itself rather than rely on the
  // order the server sends.
  transport->reply(
      {{cipher.seal(settings(20)), cipher.seal(SyncTombstonePayload{gone2, Date{10}}), remote(syncPayload(y)),
        cipher.seal(SyncTombstonePayload{gone1, Date{10}}), remote(syncPayload(x))},
       std::nullopt});
  startAndLook();

  coordinator->synchronize();

  const auto [c1, c2] = std::minmax(x.uuid, y.uuid, [](auto& a, auto& b) { return a.lowercased() < b.lowercased(); });
  const auto [d1, d2] = std::minmax(gone1, gone2, [](auto& a, auto& b) { return a.lowercased() < b.lowercased(); });
  // Deletions first: an entry deleted on the server never shows while the pass applies.
  EXPECT_EQ(repository->log(), (std::vector<std::string>{"delete " + d1.text(), "delete " + d2.text(),
                                                         "clip " + c1.text(), "clip " + c2.text(), "settings"}));
}

TEST_F(TabrelSyncCoordinatorPassTest, AnIncomingClipIsMergedByTheConflictRule) {
  // The later modification time wins, a tie goes to the remote form, and the use count is the
  // larger of the two. For example, local 3000 with count 2 against remote 2000 with count 6 gives
  // 3000 with count 6. When the local form wins, an upsert is left pending so the server gets it,
  // even if nothing had to be written locally.
  struct Case {
    const char* name;
    std::optional<double> localModifiedAt;  // none: no local clip
    std::int64_t localUseCount;
    double remoteModifiedAt;
    std::int64_t remoteUseCount;
    bool remoteExcluded;
    // What the repository holds afterwards.
    std::optional<double> storedModifiedAt;
    std::int64_t storedUseCount;
    bool written;
    bool upsertPending;
  };
  const std::vector<Case> cases = {
      {"new clip", std::nullopt, 0, 2000, 4, false, 2000, 4, true, false},
      {"remote newer", 1000, 9, 2000, 4, false, 2000, 9, true, false},
      {"equal times go to the remote form", 1000, 2, 1000, 5, false, 1000, 5, true, false},
      {"equal times keep the larger local count", 1000, 8, 1000, 5, false, 1000, 8, true, false},
      {"remote older with a larger count", 3000, 2, 2000, 6, false, 3000, 6, true, true},
      {"remote older with a smaller count", 3000, 7, 2000, 6, false, 3000, 7, false, true},
      {"remote excluded", std::nullopt, 0, 2000, 4, true, std::nullopt, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository and coordinator for each case, so neither log entries nor pending changes
    // carry over. The transport stays, and the reply queued below is used up by this case's pass.
    repository = std::make_shared<testing::FakeSyncRepository>();
    make();
    const Uuid uuid = Uuid::random();
    if (c.localModifiedAt) repository->put(syncPayload(syncClip(*c.localModifiedAt, c.localUseCount, uuid), "local"));
    Clip incoming = syncClip(c.remoteModifiedAt, c.remoteUseCount, uuid);
    incoming.syncExcluded = c.remoteExcluded;
    transport->reply({{remote(syncPayload(incoming, "remote"))}, std::nullopt});
    startAndLook();

    coordinator->synchronize();

    std::optional<Clip> stored = repository->stored(uuid);
    ASSERT_EQ(stored.has_value(), c.storedModifiedAt.has_value());
    if (stored) {
      EXPECT_EQ(stored->modifiedAt, Date::fromSecondsSince1970(*c.storedModifiedAt));
      EXPECT_EQ(stored->useCount, c.storedUseCount);
    }
    // The log shows what the pass wrote; the put above leaves no entry. With local 3000 and count
    // 7 against remote 2000 and count 6 it must stay empty, since the local clip is already the
    // merged result.
    EXPECT_EQ(repository->log().size(), c.written ? 1u : 0u);
    EXPECT_EQ(revisionOf(SyncChange::upsert(uuid)).has_value(), c.upsertPending);
    coordinator->stop();
  }
}

TEST_F(TabrelSyncCoordinatorPassTest, AClipsOwnVersionBackFromTheCloudIsTheSameTimeEvenWhereMillisecondsRoundIt) {
  // A time that milliseconds as a double give back a fraction of a microsecond earlier.
  const Date time = Date::fromSecondsSince1970(1765900000.1230419);
  // Makes sure the chosen time really loses something when sealed. With a time that survived
  // unchanged, the rest of the test would pass without touching the rounding.
  ASSERT_LT(CloudPayloadCipher::sealedTime(time), time);
  const ClipPayload own = syncPayload(syncClip(time.secondsSince1970, 3));
  repository->put(own);
  coordinator->enqueue(SyncChange::upsert(own.clip.uuid));
  // Both records carry the slightly earlier sealed time. Compared exactly, the stored clip would
  // look newer than its own copy and than the tombstone, so it would be kept and sent up again.
  transport->reply({{remote(own), cipher.seal(SyncTombstonePayload{own.clip.uuid, time})}, {}});
  startAndLook();

  coordinator->synchronize();

  // Taken as the same version: not written again (a write would read as a
  // local change), then deleted by a tombstone of that time, and not sent again.
  EXPECT_EQ(repository->log(), (std::vector<std::string>{"delete " + own.clip.uuid.text()}));
  EXPECT_TRUE(coordinator->pendingChanges().empty());
}

// After a restart the session hands over recent versions and every
// tombstone again; what the server already holds must not go up again.
TEST_F(TabrelSyncCoordinatorPassTest, WhatTheServerHoldsIsRememberedAcrossARestartUntilEverythingGoesUp) {
  // One clip comes from the server and one goes to it, because both directions must count as held
  // by the server.
  const ClipPayload received = syncPayload(syncClip(1000, 2));
  const ClipPayload sent = syncPayload(syncClip(1100, 1));
  const Uuid deleted = Uuid::random();
  repository->put(sent);
  repository->putTombstone(deleted, Date::fromSecondsSince1970(1200));
  coordinator->enqueue(SyncChange::upsert(sent.clip.uuid));
  coordinator->enqueue(SyncChange::deleteClip(deleted));
  transport->reply({{remote(received)}, {}});
  startAndLook();
  coordinator->synchronize();
  ASSERT_EQ(kindsAndIdentifiers(transport->sent().at(0)).size(), 2u);
  ASSERT_TRUE(repository->stored(received.clip.uuid));

  // Repeats three changes the server already knows, as a session does after a restart.
  auto handOverAgain = [&] {
    coordinator->enqueue(SyncChange::upsert(received.clip.uuid));
    coordinator->enqueue(SyncChange::upsert(sent.clip.uuid));
    coordinator->enqueue(SyncChange::deleteClip(deleted));
  };
  coordinator->stop();
  // The new coordinator works over the same repository and transport, so what the server holds has
  // to be remembered outside the coordinator object.
  make();
  handOverAgain();
  startAndLook();
  coordinator->synchronize();
  EXPECT_TRUE(transport->sent().at(1).empty());

  // A new server or tabrel: everything goes up, the deletion with it.
  coordinator->enqueueEverything();
  // A change named both here and by enqueueEverything still goes up once. The settings record
  // comes from enqueueEverything alone, as handOverAgain does not name it.
  handOverAgain();
  coordinator->synchronize();
  std::vector<std::string> again = kindsAndIdentifiers(transport->sent().at(2));
  // Order has its own test; here the random uuids are sorted just to compare the two sets.
  std::sort(again.begin(), again.end());
  std::vector<std::string> expected = {"Clip " + received.clip.uuid.lowercased(), "Clip " + sent.clip.uuid.lowercased(),
                                       "DeletedClip " + deleted.lowercased(), "Settings settings"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(again, expected);

  // And is remembered again by the next coordinator.
  coordinator->stop();
  make();
  handOverAgain();
  startAndLook();
  coordinator->synchronize();
  EXPECT_TRUE(transport->sent().at(3).empty());
}

TEST_F(TabrelSyncCoordinatorPassTest, AnIncomingTombstoneDeletesUnlessTheClipChangedAfterIt) {
  struct Case {
    const char* name;
    std::optional<double> localModifiedAt;
    double deletedAt;
    // A tie goes to the deletion: a clip changed at 1000 is removed by a tombstone of 1000. One
    // changed at 2000 outlives a deletion at 1500, and its upsert becomes pending so the server
    // gets the clip back. Without a local clip the deletion is still recorded.
    bool deletionApplied;
  };
  const std::vector<Case> cases = {
      {"no local clip", std::nullopt, 1000, true},
      {"deleted at the clip's time", 1000, 1000, true},
      {"deleted after the change", 1000, 1500, true},
      {"changed after the deletion", 2000, 1500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    repository = std::make_shared<testing::FakeSyncRepository>();
    make();
    const Uuid uuid = Uuid::random();
    if (c.localModifiedAt) repository->put(syncPayload(syncClip(*c.localModifiedAt, 1, uuid)));
    transport->reply({{cipher.seal(SyncTombstonePayload{uuid, Date::fromSecondsSince1970(c.deletedAt)})}, {}});
    startAndLook();

    coordinator->synchronize();

    EXPECT_EQ(repository->remoteDeletion(uuid).has_value(), c.deletionApplied);
    if (c.deletionApplied) {
      EXPECT_EQ(*repository->remoteDeletion(uuid), Date::fromSecondsSince1970(c.deletedAt));
    }
    EXPECT_EQ(repository->stored(uuid).has_value(), !c.deletionApplied);
    EXPECT_EQ(revisionOf(SyncChange::upsert(uuid)).has_value(), !c.deletionApplied);
    coordinator->stop();
  }
}

TEST_F(TabrelSyncCoordinatorPassTest, IncomingSettingsApplyWhenNotOlderAndOnlyWhenSynchronised) {
  struct Case {
    const char* name;
    bool synchronizeSettings;
    double remoteModifiedAt;
    bool applied;
  };
  const std::vector<Case> cases = {
      {"newer", true, 200, true},
      {"same time", true, 100, true},
      {"older", true, 50, false},
      {"not synchronised", false, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    repository = std::make_shared<testing::FakeSyncRepository>();
    make(SyncSelectionPolicy{{}, {}, c.synchronizeSettings});
    // The local settings stand at 100, so an incoming 100 replaces them and 50 does not. With
    // synchronising off, even the newer 200 leaves them alone.
    repository->setSettings(settings(100, {"local"}));
    transport->reply({{cipher.seal(settings(c.remoteModifiedAt, {"remote"}))}, {}});
    startAndLook();

    coordinator->synchronize();

    EXPECT_EQ(repository->settings().safePatternAllowlist, std::vector<std::string>{c.applied ? "remote" : "local"});
    coordinator->stop();
  }
}

TEST_F(TabrelSyncCoordinatorPassTest, SettingsThatAreNotSynchronisedAreIgnoredWithoutBeingOpened) {
  make(SyncSelectionPolicy{{}, {}, false});
  EncryptedCloudRecord foreign = cipher.seal(settings(200));
  foreign.sealedPayload.tag[0] ^= 1;
  transport->reply({{foreign}, {}});
  startAndLook();
  EXPECT_NO_THROW(coordinator->synchronize());
  EXPECT_EQ(published().back().state, TabrelSyncState::idle);
}

// A record tampered with on the server says nothing about the others: it is
// left out and reported once, and the pass goes on.
TEST_F(TabrelSyncCoordinatorPassTest, RecordsThatDoNotOpenAreSkippedAndReportedOnceWhileThePassGoesOn) {
  const Clip first = syncClip(1000);
  const Uuid pending = Uuid::random();
  // A change that is sent in the same exchange; its disappearance later shows that the skipped
  // records did not stop the pass from settling what it sent.
  coordinator->enqueue(SyncChange::deleteClip(pending));
  EncryptedCloudRecord damagedTombstone = cipher.seal(SyncTombstonePayload{Uuid::random(), Date{10}});
  damagedTombstone.sealedPayload.ciphertext[0] ^= 1;
  EncryptedCloudRecord damagedClip = remote(syncPayload(syncClip(1000)));
  damagedClip.sealedPayload.tag[0] ^= 1;
  EncryptedCloudRecord shortNonce = cipher.seal(settings(200));
  // A nonce one byte short is malformed in itself, unlike the flipped bits above, which leave
  // every length intact. Both kinds must be skipped in the same way.
  shortNonce.sealedPayload.nonce.pop_back();
  // Fetched twice in one exchange, the damaged clip counts once.
  transport->reply({{damagedTombstone, remote(syncPayload(first)), damagedClip, shortNonce, damagedClip}, 3});
  startAndLook();

  EXPECT_NO_THROW(coordinator->synchronize());

  EXPECT_TRUE(repository->stored(first.uuid));
  EXPECT_EQ(transport->acknowledgements(), 1);
  EXPECT_FALSE(revisionOf(SyncChange::deleteClip(pending)));
  std::vector<TabrelSyncStatus> statuses = published();
  EXPECT_EQ(statuses.back().state, TabrelSyncState::idle);
  // Five records came in: one good clip, the damaged tombstone, the damaged settings and the
  // damaged clip twice, which makes 3 distinct entries.
  EXPECT_EQ(statuses.back().message, "3 entries on the sync server could not be read and were skipped.");
  EXPECT_EQ(statuses.back().cloudCount, 3);

  // The second reply holds no damaged records, so the message must not linger from the pass
  // before.
  coordinator->synchronize();
  EXPECT_EQ(published().back().message, std::nullopt);
}

TEST_F(TabrelSyncCoordinatorPassTest, TheCloudCountIsTheLastExchangesAndGoesAwayWhenItReportsNone) {
  transport->reply({{}, 12});
  // Queued replies are used in order, one per exchange, so the first pass gets 12 and the second
  // gets no count.
  transport->reply({{}, std::nullopt});
  startAndLook();
  coordinator->synchronize();
  EXPECT_EQ(published().back().cloudCount, 12);
  coordinator->synchronize();
  EXPECT_FALSE(published().back().cloudCount);
}

TEST_F(TabrelSyncCoordinatorPassTest, TheFinalStatusCountsTheSealedBytesOfEveryPayloadAndAsset) {
  Clip image = syncClip(1000);
  image.kind = ClipKind::image;
  // The two large images are sealed as assets of their own, while the one-byte text stays in the
  // record's payload. The total therefore has to cover both places.
  ClipPayload payload{image,
                      {{"public.png", Bytes(300 * 1024, 7), std::nullopt},
                       {"public.tiff", Bytes(280 * 1024, 8), std::nullopt},
                       {"public.utf8-plain-text", bytesFromString("x"), std::nullopt}}};
  repository->put(payload);
  coordinator->enqueue(SyncChange::upsert(image.uuid));
  coordinator->enqueue(SyncChange::deleteClip(Uuid::random()));
  startAndLook();

  coordinator->synchronize();

  std::int64_t expected = 0;
  // The batch holds the clip first and the tombstone second, as upserts go before deletions. The
  // tombstone's sealed bytes count towards the total as well.
  const std::vector<EncryptedCloudRecord> batch = transport->sent().at(0);
  for (const EncryptedCloudRecord& record : batch) {
    expected += static_cast<std::int64_t>(record.sealedPayload.nonce.size() + record.sealedPayload.ciphertext.size() +
                                          record.sealedPayload.tag.size());
    for (const EncryptedCloudAsset& asset : record.assets) {
      expected += static_cast<std::int64_t>(asset.sealedPayload.nonce.size() + asset.sealedPayload.ciphertext.size() +
                                            asset.sealedPayload.tag.size());
    }
  }
  EXPECT_EQ(batch.at(0).assets.size(), 2u);
  // The two images alone are 300 + 280 = 580 KiB before sealing, so this guards against a sum that
  // left the assets out.
  EXPECT_GT(expected, 580 * 1024);
  EXPECT_EQ(published().back().estimatedCloudBytes, expected);
}

TEST_F(TabrelSyncCoordinatorPassTest, AChangeRecordedWhileTheExchangeWaitsSurvivesThePass) {
  const Clip a = syncClip(1000), b = syncClip(1000);
  repository->put(syncPayload(a));
  repository->put(syncPayload(b));
  coordinator->enqueue(SyncChange::upsert(a.uuid));
  coordinator->enqueue(SyncChange::settings());
  startAndLook();
  // Must come before the pass starts, or the exchange could be over before the test gets to
  // enqueue anything.
  transport->holdNextExchange();
  std::future<void> pass = synchronizeInBackground();
  // From here the batch has been handed to the transport, so the changes enqueued below arrive too
  // late to be part of it.
  ASSERT_TRUE(transport->waitUntilHeld());

  // The same change that is already on its way. The pass may clear only the revision it sent, so
  // this newer one has to stay pending or the later edit would never go up.
  coordinator->enqueue(SyncChange::upsert(a.uuid));
  coordinator->enqueue(SyncChange::upsert(b.uuid));
  transport->release();
  // Waits for the pass to end and rethrows anything it threw, so the pending changes are read once
  // they are settled.
  pass.get();

  auto pending = coordinator->pendingChanges();
  // Three distinct changes were enqueued in all; the settings change was sent and cleared, which
  // leaves the two upserts.
  EXPECT_EQ(pending.size(), 2u);
  EXPECT_TRUE(pending.count(SyncChange::upsert(a.uuid)));
  EXPECT_TRUE(pending.count(SyncChange::upsert(b.uuid)));
}

}  // namespace
}  // namespace pellary
