/*
 * Checks the small value types that carry state to the settings window: equality for those with a
 * case and a message, the state shown before syncing starts, and that lists and totals are passed
 * on as given.
 */
#include "core/settings/settings_presentation.h"

#include <gtest/gtest.h>

namespace pellary {
namespace {

// Two values are equal only if both case and message agree: the same "x" under waiting and failed
// differs, and so does "Done" from "Done.". Cases without a message return an empty one.
TEST(SettingsPresentationTest, CasesWithMessagesCompareCaseAndMessage) {
  using A = SyncActivityPresentation;
  EXPECT_EQ(A::waiting("Waiting for the sync server"), A::waiting("Waiting for the sync server"));
  EXPECT_NE(A::waiting("Waiting for the sync server"), A::waiting("Waiting for network"));
  EXPECT_NE(A::waiting("x"), A::failed("x"));
  EXPECT_NE(A::stopped(), A::current());
  EXPECT_EQ(A::failed("x").message(), "x");
  EXPECT_TRUE(A::synchronizing().message().empty());

  using S = SettingsOperationState;
  EXPECT_NE(S::succeeded("Done"), S::failed("Done"));
  EXPECT_NE(S::succeeded("Done"), S::succeeded("Done."));
  EXPECT_EQ(S::idle(), S::idle());
  EXPECT_NE(S::idle(), S::running());
  EXPECT_EQ(S::running().kind(), S::Kind::running);
}

// Unknown is kept apart from zero: the local count starts at 0, while the cloud figures and the
// last sync have no value yet.
TEST(SettingsPresentationTest, InitialSyncPresentation) {
  const SyncRuntimePresentation initial = SyncRuntimePresentation::initial();
  EXPECT_EQ(initial.activity, SyncActivityPresentation::stopped());
  EXPECT_EQ(initial.lastSyncAt, std::nullopt);
  EXPECT_EQ(initial.localEntryCount, 0);
  EXPECT_EQ(initial.cloudEntryCount, std::nullopt);
  EXPECT_EQ(initial.estimatedCloudBytes, std::nullopt);
  EXPECT_EQ(initial.keyStatus, TabrelKeyStatus::unavailable);
}

TEST(SettingsPresentationTest, RemovalIdsFollowTheRemovalsAsGiven) {
  const Uuid a = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  const Uuid b = *Uuid::parse("0B5D3A42-1F6E-4C4B-9D3E-7A1A2B3C4D5E");

  const RetentionPreviewResult none{.totalEntryCount = 42, .removals = {}, .reclaimedBytes = 0};
  EXPECT_TRUE(none.removalEntryIDs().empty());
  EXPECT_EQ(none.totalEntryCount, 42);

  // The ids come out as b, a, b: neither sorted nor made distinct. The sizes of the removals add
  // up to 40 while reclaimedBytes stays 7, so that total is taken as given and not computed from
  // the list.
  const RetentionPreviewResult some{
      .totalEntryCount = 3,
      .removals = {{b, "first", "Expired", 10}, {a, "second", "Over the limit", 20}, {b, "again", "Expired", 10}},
      .reclaimedBytes = 7,
  };
  EXPECT_EQ(some.removalEntryIDs(), (std::vector<Uuid>{b, a, b}));
  EXPECT_EQ(some.reclaimedBytes, 7);
}

// A kind listed with 0 bytes is still an entry in the list, so the two values differ although
// their totals are the same.
TEST(SettingsPresentationTest, UsageWithAZeroKindDiffersFromUsageWithoutIt) {
  const TabrelUsagePresentation withZero{10, 100, {{SettingsClipKind::text, 100}, {SettingsClipKind::image, 0}}};
  const TabrelUsagePresentation without{10, 100, {{SettingsClipKind::text, 100}}};
  EXPECT_NE(withZero, without);
  EXPECT_EQ(without, (TabrelUsagePresentation{10, 100, {{SettingsClipKind::text, 100}}}));
}

}  // namespace
}  // namespace pellary
