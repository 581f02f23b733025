#include "core/store/retention/retention_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

namespace pellary {
namespace {

constexpr double day = 86'400;
constexpr double tombstoneLifetime = 90 * day;
const Date now = Date::fromSecondsSince1970(1'700'000'000);

Uuid uuidNumbered(std::uint8_t n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = n;
  return Uuid(bytes);
}

// An entry created `age` seconds before now.
Clip entry(std::uint8_t n, double age, ClipKind kind = ClipKind::text, std::int64_t byteSize = 10) {
  Clip clip;
  clip.id = n;
  clip.uuid = uuidNumbered(n);
  clip.createdAt = now - age;
  clip.modifiedAt = clip.createdAt;
  clip.kind = kind;
  clip.byteSize = byteSize;
  clip.contentHash = std::to_string(n);
  return clip;
}

Clip pinned(Clip clip) {
  clip.isPinned = true;
  return clip;
}

RetentionRule rule(RetentionScope scope, std::optional<std::string> key, std::optional<double> ttl,
                   std::optional<std::int64_t> maxCount, std::optional<std::int64_t> id = std::nullopt) {
  return {id, scope, std::move(key), RetentionAction::store, ttl, maxCount, true};
}

// The two store roles over a plain list, recording what the engine asks.
class FakeRetentionStore : public TabrelRetentionInventory, public TabrelRetentionDeletionApplying {
 public:
  std::vector<Clip> clips;
  std::vector<std::vector<TabrelRetentionDeletion>> appliedDeletions;
  std::vector<Date> cutoffs;
  bool failInventory = false;
  bool failApplying = false;

  std::vector<Clip> clipsForRetention() override {
    if (failInventory) throw std::runtime_error("inventory failed");
    return clips;
  }

  TabrelRetentionDeletionReceipt applyRetentionDeletions(const std::vector<TabrelRetentionDeletion>& deletions,
                                                         Date removingTombstonesOlderThan) override {
    if (failApplying) throw std::runtime_error("applying failed");
    appliedDeletions.push_back(deletions);
    cutoffs.push_back(removingTombstonesOlderThan);
    TabrelRetentionDeletionReceipt receipt;
    for (const auto& deletion : deletions) {
      auto found = std::find_if(clips.begin(), clips.end(), [&](const Clip& c) { return c.uuid == deletion.uuid; });
      if (found == clips.end()) continue;
      receipt.deletedUUIDs.push_back(found->uuid);
      receipt.reclaimedInlineBytes += std::max<std::int64_t>(found->byteSize, 0);
      clips.erase(found);
    }
    return receipt;
  }
};

class RetentionEngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeRetentionStore> store = std::make_shared<FakeRetentionStore>();

  TabrelRetentionEngine engine(std::optional<std::int64_t> maximumStorageBytes = std::nullopt) {
    return TabrelRetentionEngine(store, store, {maximumStorageBytes, tombstoneLifetime});
  }

  // Candidates as (entry number, reason), in planning order.
  std::vector<std::pair<int, RetentionRemovalReason>> plan(const std::vector<RetentionRule>& rules,
                                                           std::optional<std::int64_t> maximumStorageBytes = {}) {
    auto preview = engine(maximumStorageBytes).preview(rules, now);
    EXPECT_EQ(preview.totalCount, static_cast<std::int64_t>(store->clips.size()));
    std::vector<std::pair<int, RetentionRemovalReason>> out;
    for (const auto& candidate : preview.candidates) out.emplace_back(*candidate.clip.id, candidate.reason);
    return out;
  }
};

using Reason = RetentionRemovalReason;
using Plan = std::vector<std::pair<int, Reason>>;

TEST_F(RetentionEngineTest, WithoutRulesNothingIsSelectedButReapStillPrunesTombstones) {
  store->clips = {entry(1, 3 * day), entry(2, day)};
  auto preview = engine().preview({}, now);
  EXPECT_EQ(preview, (RetentionPreview{2, {}}));

  auto result = engine().reap({}, now);
  EXPECT_EQ(result, (ReaperResult{{}, 0}));
  ASSERT_EQ(store->appliedDeletions.size(), 1u);
  EXPECT_TRUE(store->appliedDeletions[0].empty());
  EXPECT_EQ(store->cutoffs[0], now - tombstoneLifetime);
  EXPECT_EQ(store->clips.size(), 2u);
}

// Lifetimes count the time that really passed: the clock is behind the
// history's time by the shift, and a skip is history time in which none
// passed (a clock put forward).
TEST_F(RetentionEngineTest, ALifetimeCountsOnlyTheTimeThatPassedWhateverTheClockDid) {
  constexpr double hour = 3600;
  constexpr double shift = 3'652.5 * day;
  // Ages are before now; a negative one is a date after now. 1 and 2 were
  // dated by the history's time, 3 and 4 by the clock before it went back.
  store->clips = {entry(1, -shift + 3 * hour), entry(2, -shift + hour / 2), entry(3, 1.5 * hour), entry(4, hour / 2)};
  auto at = [&](double ageInHours) { return now - ageInHours * hour; };
  struct Case {
    const char* name;
    ClockCorrection correction;
    Plan expired;
  };
  const std::vector<Case> cases = {
      // An entry dated after now waits for the clock; the others count from their dates.
      {"no correction", {}, {{3, Reason::expired}}},
      // The clock went back by the shift since 3 and 4 were made: they are older by it.
      {"the clock is behind the history's time",
       {shift, {}},
       {{1, Reason::expired}, {3, Reason::expired}, {4, Reason::expired}}},
      // Two and a half hours of the history's time passed in no time, after 1 was made.
      {"a skip after the first entry",
       {shift, {{at(-shift / hour + 2.75), at(-shift / hour + 0.25)}}},
       {{3, Reason::expired}, {4, Reason::expired}}},
      // Three quarters of an hour passed in no time after 3 was made.
      {"a skip between 3 and 4 with the clock right", {0, {{at(1.4), at(0.65)}}}, {}},
  };
  const std::vector<RetentionRule> rules{rule(RetentionScope::global, std::nullopt, hour, std::nullopt)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabrelRetentionEngine counted(store, store, {std::nullopt, tombstoneLifetime, c.correction});
    Plan planned;
    for (const auto& candidate : counted.preview(rules, now).candidates) {
      planned.emplace_back(*candidate.clip.id, candidate.reason);
    }
    std::sort(planned.begin(), planned.end());
    EXPECT_EQ(planned, c.expired);
  }
}

TEST_F(RetentionEngineTest, PinnedEntriesAreNeverSelectedButTakePlacesUnderCountLimits) {
  store->clips = {pinned(entry(1, 5 * day, ClipKind::image)), pinned(entry(2, 4 * day, ClipKind::image)),
                  entry(3, 3 * day, ClipKind::image)};
  store->clips[0].expiresAt = now - day;
  store->clips[0].ttlSource = TTLSource::manual;
  EXPECT_EQ(plan({rule(RetentionScope::kind, "image", std::nullopt, 2)}), (Plan{{3, Reason::countLimit}}));
}

TEST_F(RetentionEngineTest, CountLimitKeepsTheNewestAndBreaksTiesByIdentityText) {
  struct Case {
    std::int64_t maxCount;
    Plan expected;
  };
  // 1 and 2 are created at the same moment; 1's identity text sorts first, so 1 stays ahead of 2.
  store->clips = {entry(2, 3 * day, ClipKind::image), entry(1, 3 * day, ClipKind::image),
                  entry(3, 2 * day, ClipKind::image), entry(4, 2 * day)};
  for (const auto& [maxCount, expected] : std::vector<Case>{
           {2, {{2, Reason::countLimit}}},
           {1, {{1, Reason::countLimit}, {2, Reason::countLimit}}},
           {0, {{1, Reason::countLimit}, {2, Reason::countLimit}, {3, Reason::countLimit}}},
           {-4, {{1, Reason::countLimit}, {2, Reason::countLimit}, {3, Reason::countLimit}}},
       }) {
    EXPECT_EQ(plan({rule(RetentionScope::kind, "image", std::nullopt, maxCount)}), expected) << maxCount;
  }
}

TEST_F(RetentionEngineTest, AnEntryExpiredAndOverACountIsListedOnceAsExpired) {
  store->clips = {entry(1, 10 * day), entry(2, 2 * day), entry(3, day)};
  EXPECT_EQ(plan({rule(RetentionScope::global, std::nullopt, 5 * day, 1)}),
            (Plan{{1, Reason::expired}, {2, Reason::countLimit}}));
}

TEST_F(RetentionEngineTest, ExpiryFollowsTheGoverningRuleUnlessTheLifetimeIsManual) {
  auto ruleZero = entry(1, 0);  // created now; a ttl of 0 expires it at once
  auto manualFuture = entry(2, 10 * day);
  manualFuture.ttlSource = TTLSource::manual;
  manualFuture.expiresAt = now + day;
  auto manualPast = entry(3, 0);
  manualPast.ttlSource = TTLSource::manual;
  manualPast.expiresAt = now;
  auto staleKindExpiry = entry(4, 10 * day, ClipKind::code);  // no ttl governs code entries any more
  staleKindExpiry.ttlSource = TTLSource::kind;
  staleKindExpiry.expiresAt = now - day;
  auto laterExpiry = entry(5, 30 * day);
  laterExpiry.expiresAt = now + 5 * day;  // ignored for expiry, used for ordering
  store->clips = {laterExpiry, manualFuture, staleKindExpiry, ruleZero, manualPast};

  EXPECT_EQ(plan({rule(RetentionScope::kind, "text", 0, std::nullopt),
                  rule(RetentionScope::kind, "code", std::nullopt, std::nullopt)}),
            (Plan{{1, Reason::expired}, {3, Reason::expired}, {5, Reason::expired}}));
}

TEST_F(RetentionEngineTest, SpecificRulesGovernAloneButEveryEntryCountsTowardTheGlobalLimit) {
  auto secret = entry(1, 5 * day, ClipKind::image);
  secret.category = PrivacyCategory::privateKey;
  auto fromApp = entry(2, 4 * day, ClipKind::image);
  fromApp.sourceBundleID = "org.example.Paint";
  store->clips = {secret, fromApp, entry(3, 3 * day, ClipKind::image), entry(4, 2 * day), entry(5, day)};

  // The image rule governs entry 3 alone; the global limit of 3 then takes the oldest remaining.
  EXPECT_EQ(plan({rule(RetentionScope::kind, "image", std::nullopt, 0),
                  rule(RetentionScope::category, "private_key", std::nullopt, 5),
                  rule(RetentionScope::app, "org.example.Paint", std::nullopt, 5),
                  rule(RetentionScope::global, std::nullopt, std::nullopt, 3)}),
            (Plan{{3, Reason::countLimit}, {1, Reason::countLimit}}));
}

TEST_F(RetentionEngineTest, SpecificCountLimitsRunInRuleOrder) {
  store->clips = {entry(1, 5 * day, ClipKind::image), entry(2, 4 * day, ClipKind::code)};
  EXPECT_EQ(plan({rule(RetentionScope::kind, "image", std::nullopt, 0, 9),
                  rule(RetentionScope::kind, "code", std::nullopt, 0, 4)}),
            (Plan{{2, Reason::countLimit}, {1, Reason::countLimit}}));
}

TEST_F(RetentionEngineTest, StorageLimitRemovesOldestUnpinnedUntilTheTotalFits) {
  store->clips = {entry(1, 3 * day, ClipKind::text, 600), entry(2, 2 * day, ClipKind::text, 500),
                  pinned(entry(3, day, ClipKind::text, 300))};
  EXPECT_EQ(plan({}, 1'000), (Plan{{1, Reason::storageLimit}}));
  EXPECT_EQ(plan({}, 1'400), Plan{});
  EXPECT_EQ(plan({}, -5), (Plan{{1, Reason::storageLimit}, {2, Reason::storageLimit}}));
}

TEST_F(RetentionEngineTest, StorageTotalSaturatesInsteadOfOverflowing) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  store->clips = {entry(1, 3 * day, ClipKind::text, max), entry(2, 2 * day, ClipKind::text, max),
                  entry(3, day, ClipKind::text, 5)};
  EXPECT_EQ(plan({}, max - 1), (Plan{{1, Reason::storageLimit}}));
}

TEST_F(RetentionEngineTest, TheFirstRuleInRuleOrderWinsForEachScopeAndKey) {
  Clip clip = entry(1, 0);
  auto decide = [&](std::vector<RetentionRule> rules) {
    return engine().decision({clip, std::move(rules), std::nullopt}, now);
  };
  auto globalFive = rule(RetentionScope::global, std::nullopt, 50, std::nullopt, 5);
  auto globalThree = rule(RetentionScope::global, std::nullopt, 30, std::nullopt, 3);
  EXPECT_EQ(decide({globalFive, globalThree}).expiresAt, now + 30);

  // Rules with an id come before rules without one.
  auto withoutId = rule(RetentionScope::kind, "text", 10, std::nullopt);
  auto withId = rule(RetentionScope::kind, "text", 20, std::nullopt, 99);
  EXPECT_EQ(decide({withoutId, withId}).expiresAt, now + 20);

  // A scoped rule without a key never matches.
  EXPECT_EQ(decide({rule(RetentionScope::kind, std::nullopt, 10, std::nullopt)}).source, std::nullopt);
}

TEST_F(RetentionEngineTest, DecisionFollowsPinManualLifetimeAndTheGoverningRule) {
  Clip clip = entry(1, 0, ClipKind::url);
  RetentionRule urlRule{std::nullopt, RetentionScope::kind, "url", RetentionAction::storeMasked, std::nullopt, 5,
                        false};
  RetentionRule appRule{
      std::nullopt, RetentionScope::app, "org.example.Browser", RetentionAction::never, -3.0, std::nullopt, true};
  RetentionRule syncingUrlRule{std::nullopt, RetentionScope::kind, "url", RetentionAction::store, {}, {}, true};
  Clip pinnedClip = pinned(clip);
  Clip excluded = clip;
  excluded.syncExcluded = true;
  Clip fromBrowser = clip;
  fromBrowser.sourceBundleID = "org.example.Browser";

  struct Case {
    const char* name;
    RetentionContext context;
    RetentionDecision expected;
  };
  for (const auto& [name, context, expected] : std::vector<Case>{
           {"no rule", {clip, {}, std::nullopt}, {RetentionAction::store, std::nullopt, std::nullopt, false}},
           {"pinned with manual", {pinnedClip, {urlRule}, 60.0}, {RetentionAction::storeMasked, {}, {}, true}},
           {"manual wins", {clip, {urlRule}, 60.0}, {RetentionAction::storeMasked, now + 60, TTLSource::manual, true}},
           {"negative manual", {clip, {}, -60.0}, {RetentionAction::store, now, TTLSource::manual, false}},
           {"rule without ttl", {clip, {urlRule}, {}}, {RetentionAction::storeMasked, {}, TTLSource::kind, true}},
           {"app beats kind",
            {fromBrowser, {urlRule, appRule}, {}},
            {RetentionAction::never, now, TTLSource::app, false}},
           {"excluded stays", {excluded, {syncingUrlRule}, {}}, {RetentionAction::store, {}, TTLSource::kind, true}},
       }) {
    EXPECT_EQ(engine().decision(context, now), expected) << name;
  }
}

TEST_F(RetentionEngineTest, ReapDeletesTheCandidatesWithTombstonesOnlyForSyncedEntries) {
  auto excluded = entry(1, 10 * day, ClipKind::text, 100);
  excluded.syncExcluded = true;
  store->clips = {excluded, entry(2, 9 * day, ClipKind::text, 50), entry(3, 0)};

  auto result = engine().reap({rule(RetentionScope::global, std::nullopt, day, std::nullopt)}, now);
  EXPECT_EQ(result, (ReaperResult{{uuidNumbered(1), uuidNumbered(2)}, 150}));
  ASSERT_EQ(store->appliedDeletions.size(), 1u);
  EXPECT_EQ(store->appliedDeletions[0],
            (std::vector<TabrelRetentionDeletion>{{uuidNumbered(1), false}, {uuidNumbered(2), true}}));
  EXPECT_EQ(store->clips.size(), 1u);
}

// Summing (and saturating) is the store's; the engine reports its figure as it is.
TEST_F(RetentionEngineTest, ReapReportsTheStoresReclaimedBytesUnchanged) {
  store->clips = {entry(1, 10 * day, ClipKind::text, std::numeric_limits<std::int64_t>::max())};
  auto result = engine().reap({rule(RetentionScope::global, std::nullopt, 0, std::nullopt)}, now);
  EXPECT_EQ(result.reclaimedBytes, std::numeric_limits<std::int64_t>::max());
}

TEST_F(RetentionEngineTest, FailuresOfTheRolesEndTheOperation) {
  store->clips = {entry(1, 10 * day)};
  const std::vector<RetentionRule> rules{rule(RetentionScope::global, std::nullopt, 0, std::nullopt)};

  store->failInventory = true;
  EXPECT_THROW(engine().preview(rules, now), std::runtime_error);
  EXPECT_THROW(engine().reap(rules, now), std::runtime_error);
  EXPECT_TRUE(store->appliedDeletions.empty());
  store->failInventory = false;

  store->failApplying = true;
  EXPECT_THROW(engine().reap(rules, now), std::runtime_error);
  EXPECT_EQ(store->clips.size(), 1u);
}

TEST(TabrelReaperSchedulePolicyTest, OnlyACompletedIntervalWaits) {
  TabrelReaperSchedulePolicy policy{60};
  EXPECT_EQ(policy.nextRun(now, TabrelReaperTrigger::intervalCompleted), now + 60);
  EXPECT_EQ(policy.nextRun(now, TabrelReaperTrigger::applicationStarted), now);
  EXPECT_EQ(policy.nextRun(now, TabrelReaperTrigger::retentionSettingsChanged), now);
}

}  // namespace
}  // namespace pellary
