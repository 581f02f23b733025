/*
 * Pins down the small value types of sync: how changes compare as set keys, how states map to
 * text, and what a status holds before sync has started. The checks need no store or server.
 */
#include "core/sync/sync_model.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace pellary {
namespace {

// Parsed once for all tests; the dereference relies on the text being a valid uuid.
const Uuid first = *Uuid::parse("0F4C0C39-33C4-4B4E-9E2B-6A0C1F7C9A10");
const Uuid second = *Uuid::parse("A3B1C2D4-1111-4222-8333-444455556666");

TEST(SyncChange, KeysByCaseAndIdentity) {
  // An upsert and a deletion of one clip are two entries, so both can wait at once. Settings carry
  // no uuid and take a single place.
  std::unordered_set<SyncChange> pending{SyncChange::upsert(first), SyncChange::deleteClip(first),
                                         SyncChange::upsert(second), SyncChange::settings()};
  EXPECT_EQ(pending.size(), 4u);
  pending.insert(SyncChange::upsert(first));
  pending.insert(SyncChange::settings());
  EXPECT_EQ(pending.size(), 4u);

  EXPECT_NE(SyncChange::upsert(first), SyncChange::deleteClip(first));
  EXPECT_EQ(SyncChange::settings(), SyncChange::settings());
  EXPECT_EQ(SyncChange::deleteClip(second).uuid(), second);
  EXPECT_FALSE(SyncChange::settings().uuid().has_value());
}

TEST(TabrelSyncState, ReadsExactlyTheFiveNames) {
  for (auto state : allCases<TabrelSyncState>()) EXPECT_EQ(fromRawValue<TabrelSyncState>(rawValue(state)), state);
  EXPECT_EQ(allCases<TabrelSyncState>().size(), 5u);
  // Matching is exact: there is no trimming and no change of case, so the trailing space alone is
  // enough to refuse "syncing ".
  for (std::string text : {"", "Idle", "IDLE", "syncing ", "interrupted"}) {
    EXPECT_FALSE(fromRawValue<TabrelSyncState>(text).has_value()) << text;
  }
  EXPECT_EQ(toJson(TabrelSyncState::failed), Json("failed"));
}

TEST(TabrelSyncStatus, StartsStoppedAndTellsAbsentFromEmpty) {
  const TabrelSyncStatus initial;
  EXPECT_EQ(initial.state, TabrelSyncState::stopped);
  EXPECT_FALSE(initial.lastSyncAt || initial.cloudCount || initial.message);
  EXPECT_EQ(initial.localCount, 0);
  EXPECT_EQ(initial.estimatedCloudBytes, 0);

  TabrelSyncStatus empty = initial;
  // An empty message and a count of 0 are values, and a status that has them differs from one that
  // has none.
  empty.message = "";
  EXPECT_NE(initial, empty);
  TabrelSyncStatus zeroCount = initial;
  zeroCount.cloudCount = 0;
  EXPECT_NE(initial, zeroCount);
  // Equal statuses must hash alike, or lookups in unordered containers would miss them.
  EXPECT_EQ(std::hash<TabrelSyncStatus>{}(initial), std::hash<TabrelSyncStatus>{}(TabrelSyncStatus{}));
}

TEST(TabrelSyncError, HasOneCase) {
  EXPECT_EQ(TabrelSyncError::notStarted(), TabrelSyncError::notStarted());
  EXPECT_EQ(TabrelSyncError::notStarted().code(), TabrelSyncError::Code::notStarted);
}

}  // namespace
}  // namespace pellary
