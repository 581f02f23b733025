// How a pass settles a clip's identity against what this computer holds: a
// local deletion against an incoming version, and one content under two
// identities copied on two computers before they synchronised.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/sync/tabrel_sync_coordinator_fixture.h"

namespace pellary {
namespace {

using testing::syncClip;
using testing::syncPayload;
using testing::TabrelSyncCoordinatorTest;

class TabrelSyncIdentityTest : public TabrelSyncCoordinatorTest {};

// The incoming version wins only if it is strictly later than the deletion; equal times go to the
// deletion. With the deletion at 1'700'000'100, a clip changed at that second is dropped and one
// changed a second later is stored.
TEST_F(TabrelSyncIdentityTest, AnIncomingClipLosesToALocalDeletionUnlessItChangedAfterIt) {
  struct Case {
    const char* name;
    double remoteModifiedAt;
    bool applied;
  };
  const double deletedAt = 1'700'000'100;
  const std::vector<Case> cases = {
      {"changed before the deletion", deletedAt - 1, false},
      {"changed at the deletion's time", deletedAt, false},
      {"changed after the deletion", deletedAt + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    const Clip remoteClip = syncClip(c.remoteModifiedAt);
    repository->putTombstone(remoteClip.uuid, Date::fromSecondsSince1970(deletedAt));
    transport->reply({{remote(syncPayload(remoteClip))}, {}});
    coordinator->start();
    // Exchanges and sent batches are counted from here, so earlier cases do not matter. The same
    // number serves below as the index of the first batch this synchronisation sends.
    const int before = transport->exchanges();

    coordinator->synchronize();

    EXPECT_EQ(repository->stored(remoteClip.uuid).has_value(), c.applied);
    // A deletion that stands goes up again, to take the version's place on
    // the server: in a pass right after, within the same synchronisation.
    bool deletionSent = false;
    const std::vector<std::vector<EncryptedCloudRecord>> sent = transport->sent();
    for (auto records = sent.begin() + before; records != sent.end(); ++records) {
      for (const EncryptedCloudRecord& record : *records) {
        deletionSent = deletionSent ||
                       (record.kind == CloudRecordKind::tombstone && record.identifier == remoteClip.uuid.lowercased());
      }
    }
    EXPECT_EQ(deletionSent, !c.applied);
    // An applied clip needs one exchange. A refused one needs two: the first brings the clip in,
    // and the second sends the deletion that this caused.
    EXPECT_EQ(transport->exchanges() - before, c.applied ? 1 : 2);
    // The second pass has already sent the deletion, so nothing is left pending for it.
    EXPECT_FALSE(revisionOf(SyncChange::deleteClip(remoteClip.uuid)).has_value());
    coordinator->stop();
  }
}

// Which identity survives and whose fields survive are decided separately: the smaller identity
// stays whichever side it came from, while the fields come from the later version. The four cases
// cross both choices, so a rule that mixed them up would fail at least one.
TEST_F(TabrelSyncIdentityTest, OneContentUnderTwoIdentitiesSettlesOnTheSmallerWithTheLaterFields) {
  const Uuid smaller = *Uuid::parse("10000000-0000-4000-8000-000000000000");
  const Uuid larger = *Uuid::parse("F0000000-0000-4000-8000-000000000000");
  struct Case {
    const char* name;
    Uuid local;
    Uuid remote;
    bool remoteIsLater;
  };
  const std::vector<Case> cases = {
      {"the remote identity is smaller and later", larger, smaller, true},
      {"the remote identity is smaller and earlier", larger, smaller, false},
      {"the remote identity is larger and later", smaller, larger, true},
      {"the remote identity is larger and earlier", smaller, larger, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the same two identities, so clips and deletions left from the previous case
    // would change the outcome.
    repository = std::make_shared<testing::FakeSyncRepository>();
    make();
    Clip localClip = syncClip(1'700'000'000, 4, c.local);
    // The local clip dates from 1'700'000'000, and the remote one lies 50 seconds to either side
    // of it.
    Clip remoteClip = syncClip(c.remoteIsLater ? 1'700'000'050 : 1'699'999'950, 2, c.remote);
    localClip.contentHash = remoteClip.contentHash = "same content";
    // Only the remote clip is pinned, so the pin on the kept clip shows whose fields were taken.
    remoteClip.isPinned = true;
    repository->put(syncPayload(localClip));
    transport->reply({{remote(syncPayload(remoteClip))}, {}});
    coordinator->start();

    coordinator->synchronize();

    const Uuid retired = c.local == smaller ? c.remote : c.local;
    EXPECT_FALSE(repository->stored(retired));
    std::optional<Clip> kept = repository->stored(smaller);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->isPinned, c.remoteIsLater);
    // The use count does not follow the later version: it is the higher of 4 and 2, even when the
    // remote clip with 2 is later, and not their sum.
    EXPECT_EQ(kept->useCount, 4);
    // The retired identity is deleted as of no earlier than either version.
    std::optional<Date> retiredAt = repository->deletedAt(retired);
    ASSERT_TRUE(retiredAt);
    // An earlier deletion time would let one of the two versions count as changed after it and
    // bring the retired identity back. With the remote at 1'700'000'050, the deletion is dated
    // then or later.
    EXPECT_GE(*retiredAt, std::max(localClip.modifiedAt, remoteClip.modifiedAt));
    // Both results of the merge are still pending when synchronize returns; the server learns of
    // them with a later pass.
    EXPECT_TRUE(revisionOf(SyncChange::deleteClip(retired)));
    EXPECT_TRUE(revisionOf(SyncChange::upsert(smaller)));
    coordinator->stop();
  }
}

}  // namespace
}  // namespace pellary
