/*
 * Checks what the store returns when it is read: recent lists, live observations, statistics, the
 * newest date, identity and version lists, retention rules, and the results of log and free-page
 * upkeep. Tests save clips with chosen dates through the shared store, and write damaged rows
 * directly into the tables where the store itself would not produce them. Some reads must then
 * skip such a row and others must fail with a corrupt-record error, so each test fixes which of
 * the two applies. Observations deliver asynchronously, and a collector queues their lists so that
 * a test can take them one at a time and in order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/store/database/clip_row_mapping.h"
#include "tests/core/store/database/shared_clip_store.h"

namespace pellary {
namespace {

using testing::inlineText;
using testing::makeClip;

class DatabaseClipStoreReadingTest : public testing::SharedClipStoreTest {
 protected:
  static Clip save(Clip clip) { return store_->save({clip, {inlineText(clip.contentHash)}}); }

  static std::vector<Uuid> identities(const std::vector<Clip>& clips) {
    std::vector<Uuid> out;
    for (const auto& clip : clips) out.push_back(clip.uuid);
    return out;
  }
};

// Collects what an observation delivers and lets the test wait for it.
class ListCollector {
 public:
  // The handlers keep a pointer to the collector, so it has to outlive the subscription. The tests
  // declare it first, which destroys it last.
  ClipStore::ClipListHandler onList() {
    return [this](const std::vector<Clip>& clips) {
      std::lock_guard lock(mutex_);
      lists_.push_back(clips);
      changed_.notify_all();
    };
  }
  ClipStore::StreamCompletionHandler onCompletion() {
    return [this](std::exception_ptr failure) {
      std::lock_guard lock(mutex_);
      finished_ = true;
      failure_ = failure;
      changed_.notify_all();
    };
  }

  // The next list in delivery order; the wait is a guard against a hang, not a timing.
  std::vector<Clip> next() {
    std::unique_lock lock(mutex_);
    // Also wakes when the observation ends, so a test that gets no list fails at once instead of
    // after 30 seconds. Lists that arrived before the end are still handed out.
    bool arrived = changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !lists_.empty() || finished_; });
    if (!arrived || lists_.empty()) {
      ADD_FAILURE() << "no list delivered";
      return {};
    }
    auto list = std::move(lists_.front());
    lists_.pop_front();
    return list;
  }

  // A null result means that the observation ended without an error.
  std::exception_ptr failure() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return finished_; });
    EXPECT_TRUE(finished_);
    return failure_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<Clip>> lists_;
  bool finished_ = false;
  std::exception_ptr failure_;
};

TEST_F(DatabaseClipStoreReadingTest, RecentListsPinnedClipsFirstThenNewestFirst) {
  Clip pinnedOld = makeClip("recent-pinned", 100);
  pinnedOld.isPinned = true;
  pinnedOld = save(pinnedOld);
  Clip a = save(makeClip("recent-a", 200));
  Clip b = save(makeClip("recent-b", 300));
  Clip c = save(makeClip("recent-c", 400));
  // Falls outside the limit of 3: the pinned clip comes first although it is the oldest, then 400
  // and 300.
  save(makeClip("recent-d", 150));

  // A limit of zero or less gives an empty list, not an error and not everything.
  EXPECT_TRUE(store_->recent(0).empty());
  EXPECT_TRUE(store_->recent(-1).empty());
  EXPECT_EQ(identities(store_->recent(3)), (std::vector<Uuid>{pinnedOld.uuid, c.uuid, b.uuid}));
  EXPECT_EQ(store_->recent(2).front(), pinnedOld);
}

TEST_F(DatabaseClipStoreReadingTest, AnObserverGetsTheCurrentListAndOneMoreAfterEachChangeOfTheClips) {
  Clip first = save(makeClip("observed-1", 100));
  ListCollector collector;
  auto subscription = store_->observeRecent(10, collector.onList(), collector.onCompletion());
  EXPECT_EQ(identities(collector.next()), std::vector<Uuid>{first.uuid});

  Clip second = save(makeClip("observed-2", 200));
  EXPECT_EQ(identities(collector.next()), (std::vector<Uuid>{second.uuid, first.uuid}));

  // Pinning alone counts as a change and moves the older clip to the front.
  first.isPinned = true;
  store_->update(first);
  EXPECT_EQ(identities(collector.next()), (std::vector<Uuid>{first.uuid, second.uuid}));

  // Pruning tombstones changes no clip: the next list is the deletion's.
  store_->applyRetentionDeletions({}, Date::now());
  // Had the pruning delivered a list, the next one taken would still hold both clips and the check
  // below would fail.
  store_->deleteClip(second.uuid, true);
  EXPECT_EQ(identities(collector.next()), std::vector<Uuid>{first.uuid});

  ListCollector empty;
  // With a limit of 0 the observer still gets a list after each change, only an empty one.
  auto emptySubscription = store_->observeRecent(0, empty.onList(), empty.onCompletion());
  EXPECT_TRUE(empty.next().empty());
  save(makeClip("observed-3", 300));
  EXPECT_TRUE(empty.next().empty());
  EXPECT_EQ(collector.next().size(), 2u);
}

TEST_F(DatabaseClipStoreReadingTest, AFailedFetchEndsTheObservationWithItsError) {
  ListCollector collector;
  auto subscription = store_->observeRecent(10, collector.onList(), collector.onCompletion());
  EXPECT_TRUE(collector.next().empty());
  execute(
      "INSERT INTO clips (uuid, created_at, modified_at, kind, byte_size, content_hash) "
      "VALUES ('not-an-identity', 150, 150, 'text', 1, 'damaged')");
  // This save makes the observation fetch again, and that fetch meets the damaged row.
  save(makeClip("after-damage"));

  auto failure = collector.failure();
  ASSERT_TRUE(failure);
  try {
    // Rethrowing is how the type behind the pointer is found; an exception of another type leaves
    // the test and fails it.
    std::rethrow_exception(failure);
  } catch (const DatabaseClipStoreError& error) {
    EXPECT_EQ(error.code(), DatabaseClipStoreError::Code::corruptClipRecord);
  }
}

TEST_F(DatabaseClipStoreReadingTest, AnObserverMayStopFromInsideItsHandler) {
  std::mutex mutex;
  std::condition_variable changed;
  int delivered = 0;
  Subscription subscription;
  {
    // The lock is held until `subscription` has been assigned. A first delivery on another thread
    // waits for it, so the reset in the handler acts on the real subscription and not on the empty
    // one.
    std::lock_guard lock(mutex);
    subscription = store_->observeRecent(5, [&](const std::vector<Clip>&) {
      std::lock_guard inner(mutex);
      ++delivered;
      // Must not wait for the running handler to finish, as it is called from inside it and would
      // block for good.
      subscription.reset();
      changed.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return delivered == 1; }));
  EXPECT_FALSE(subscription.active());
}

TEST_F(DatabaseClipStoreReadingTest, StatisticsAgreeWithTheStoredClips) {
  EXPECT_EQ(store_->statistics(), TabrelStoreStatistics{});

  auto clipFrom = [](const std::string& hash, ClipKind kind, std::int64_t bytes, std::optional<std::string> bundle,
                     std::optional<std::string> name) {
    Clip clip = makeClip(hash);
    clip.kind = kind;
    clip.byteSize = bytes;
    clip.sourceBundleID = std::move(bundle);
    clip.sourceAppName = std::move(name);
    return clip;
  };
  save(clipFrom("s1", ClipKind::text, 10, "org.example.Zeta", "Zeta"));
  save(clipFrom("s2", ClipKind::text, 20, "org.example.Zeta", "zeta"));
  save(clipFrom("s3", ClipKind::image, 300, "org.example.Anon", std::nullopt));
  save(clipFrom("s4", ClipKind::url, 5, "", "Nameless"));
  save(clipFrom("s5", ClipKind::url, 7, std::nullopt, std::nullopt));
  save(clipFrom("s6", ClipKind::code, 1, "org.example.Beta", "Beta"));

  // The total is 10 + 20 + 300 + 5 + 7 + 1 = 343. Each bundle is listed once: Zeta, saved under
  // two spellings, appears as "zeta", and a bundle without a name shows its identifier instead.
  // The empty and the missing bundle are left out of the sources, but their bytes still count.
  TabrelStoreStatistics expected{
      6,
      343,
      {{ClipKind::text, 30}, {ClipKind::image, 300}, {ClipKind::url, 12}, {ClipKind::code, 1}},
      {{"org.example.Anon", "org.example.Anon"}, {"org.example.Beta", "Beta"}, {"org.example.Zeta", "zeta"}},
  };
  EXPECT_EQ(store_->statistics(), expected);
}

TEST_F(DatabaseClipStoreReadingTest, NewestCreationTimeIsTheLatestOfEitherPinState) {
  EXPECT_EQ(store_->newestCreationTime(), std::nullopt);

  struct Step {
    const char* name;
    const char* hash;
    double createdAt;
    bool pinned;
    double newest;
  };
  // The steps build on each other, so `newest` is the latest date so far: the clip at 200 leaves
  // it at 300.
  const std::vector<Step> steps = {
      {"one unpinned clip", "newest-a", 100.0, false, 100.0},
      {"a later pinned clip", "newest-b", 300.0, true, 300.0},
      {"an unpinned clip before it", "newest-c", 200.0, false, 300.0},
      {"a later unpinned clip", "newest-d", 400.0, false, 400.0},
  };
  std::vector<Clip> saved;
  for (const auto& step : steps) {
    Clip clip = makeClip(step.hash, step.createdAt);
    clip.isPinned = step.pinned;
    saved.push_back(save(clip));
    EXPECT_EQ(store_->newestCreationTime(), Date::fromSecondsSince1970(step.newest)) << step.name;
  }
  // Removes the unpinned clip at 400, so the answer has to come from the pinned ones again.
  store_->deleteClip(saved.back().uuid, false);
  EXPECT_EQ(store_->newestCreationTime(), Date::fromSecondsSince1970(300.0)) << "the pinned one again";
}

// Every start waits for the newest date: a walk of the whole index took
// 0.2 s of a core before capturing ran over a million entries.
TEST_F(DatabaseClipStoreReadingTest, NewestCreationTimeSeeksAnIndexPerPinState) {
  const std::vector<std::string> steps = inspector_->read([](DatabaseConnection& c) {
    std::vector<std::string> details;
    for (const Row& row : c.fetchAll("EXPLAIN QUERY PLAN " + std::string(selectNewestCreation))) {
      // Column 3, counted from 0, holds the readable description of a plan step in SQLite.
      details.push_back(*row.text(std::size_t{3}));
    }
    return details;
  });
  // A walk of the whole index is shown as a SEARCH too, only without the
  // pin state it seeks.
  std::string plan;
  int readsOfClips = 0;
  int seeks = 0;
  for (const std::string& step : steps) {
    plan += step + "\n";
    if (step.find(" clips") != std::string::npos) ++readsOfClips;
    // One seek is expected for each of the two pin states. Comparing the whole text makes a step
    // that lacks the `is_pinned=?` part count as a read but not as a seek, so the two numbers then
    // differ.
    if (step == "SEARCH clips USING COVERING INDEX idx_clips_pinned_size (is_pinned=?)") ++seeks;
  }
  EXPECT_EQ(seeks, 2) << plan;
  EXPECT_EQ(readsOfClips, seeks) << plan;
}

TEST_F(DatabaseClipStoreReadingTest, IdentityListsComeInTextOrderAndSkipUnreadableOnes) {
  Clip a = save(makeClip("ids-a"));
  Clip b = save(makeClip("ids-b"));
  execute(
      "INSERT INTO clips (uuid, created_at, modified_at, kind, byte_size, content_hash) "
      "VALUES ('not-an-identity', 1, 1, 'text', 1, 'damaged')");
  std::vector<Uuid> expected{a.uuid, b.uuid};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(store_->allClipUUIDs(), expected);

  // Deleting with a tombstone moves both identities from the one list to the other, which must
  // skip its unreadable entry in the same way.
  store_->deleteClip(a.uuid, true);
  store_->deleteClip(b.uuid, true);
  execute("INSERT INTO deleted_clips (uuid, deleted_at) VALUES ('garbage', 1)");
  EXPECT_EQ(store_->deletedClipUUIDs(), expected);
}

TEST_F(DatabaseClipStoreReadingTest, VersionsModifiedSinceATimeIncludeThatTimeAndComeOldestChangeFirst) {
  const Clip old = save(makeClip("old", 100.0));
  const Clip atBoundary = save(makeClip("boundary", 200.0));
  const Clip later = save(makeClip("later", 300.0));
  // The oldest clip gets the latest change, so it has to move behind the boundary clip: the order
  // follows modification, not creation.
  Clip touched = old;
  touched.modifiedAt = Date::fromSecondsSince1970(400.0);
  touched.isPinned = true;
  store_->update(touched);
  // A deleted clip has no version left and appears in none of the cases.
  store_->deleteClip(later.uuid, true);

  struct Case {
    const char* name;
    double since;
    std::vector<ClipVersion> expected;
  };
  const std::vector<Case> cases = {
      {"everything", 0.0, {{atBoundary.uuid, atBoundary.modifiedAt}, {old.uuid, touched.modifiedAt}}},
      {"at the boundary", 200.0, {{atBoundary.uuid, atBoundary.modifiedAt}, {old.uuid, touched.modifiedAt}}},
      {"just after it", 200.5, {{old.uuid, touched.modifiedAt}}},
      {"after every change", 400.5, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store_->clipVersionsModifiedSince(Date::fromSecondsSince1970(c.since)), c.expected) << c.name;
  }
}

TEST_F(DatabaseClipStoreReadingTest, RulesAreReplacedAtomicallyInOrderWithFreshIdentities) {
  // The given ids are out of order or missing, and the store has to ignore them: the stored rules
  // get new, rising ids in the order of the list.
  std::vector<RetentionRule> rules{
      {77, RetentionScope::kind, "image", RetentionAction::storeMasked, 90.7, 5, false},
      {std::nullopt, RetentionScope::global, std::nullopt, RetentionAction::store, std::nullopt, 1'000, true},
      {3, RetentionScope::category, "private_key", RetentionAction::never, -0.5, std::nullopt, true},
  };
  store_->replaceRetentionRules(rules);
  auto stored = store_->retentionRules();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_LT(*stored[0].id, *stored[1].id);
  EXPECT_LT(*stored[1].id, *stored[2].id);
  // Lifetimes are stored without their fraction: 90.7 becomes 90 and -0.5 becomes 0.
  rules[0].ttl = 90;  // whole seconds
  rules[2].ttl = 0;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    rules[i].id = stored[i].id;
    EXPECT_EQ(stored[i], rules[i]) << i;
  }

  // The database allows one global rule. The failure comes after the replacement has begun, so the
  // earlier rules are still there only if the whole replacement is undone.
  auto secondGlobal = rules;
  secondGlobal.push_back({std::nullopt, RetentionScope::global, std::nullopt, RetentionAction::never, 1.0, {}, true});
  EXPECT_THROW(store_->replaceRetentionRules(secondGlobal), DatabaseError);
  auto endless = rules;
  // Neither NaN nor 1e300 fits a whole number of seconds, as a 64-bit integer ends near 9.2e18, so
  // both are refused before any conversion.
  endless[0].ttl = std::nan("");
  EXPECT_THROW(store_->replaceRetentionRules(endless), std::invalid_argument);
  endless[0].ttl = 1e300;
  EXPECT_THROW(store_->replaceRetentionRules(endless), std::invalid_argument);
  EXPECT_EQ(store_->retentionRules(), stored);

  execute("INSERT INTO retention_rules (scope, key, action, ttl) VALUES ('app', 'x', 'store', 'soon')");
  try {
    store_->retentionRules();
    ADD_FAILURE() << "a damaged rule was read";
  } catch (const DatabaseClipStoreError& error) {
    EXPECT_EQ(error.code(), DatabaseClipStoreError::Code::corruptClipRecord);
  }
}

TEST_F(DatabaseClipStoreReadingTest, CheckpointEmptiesTheLogAndVacuumRunsOnlyAboveTheFreePageRatio) {
  save(makeClip("checkpoint"));
  auto log = std::filesystem::path(databasePath().string() + "-wal");
  // Makes sure that there is something in the log to empty; otherwise the check for size 0 would
  // prove nothing.
  ASSERT_GT(std::filesystem::file_size(log), 0u);
  // In TRUNCATE mode the engine resets the log and reports both counts as 0.
  EXPECT_EQ(store_->checkpointWAL(), (WALCheckpointResult{0, 0}));
  EXPECT_EQ(std::filesystem::file_size(log), 0u);

  for (int i = 0; i < 20; ++i) {
    // Twenty payloads of 50,000 bytes, about 1 MB, whose deletion leaves free pages behind.
    store_->save({makeClip("filler-" + std::to_string(i)), {{"public.png", Bytes(50'000, 0x5A), std::nullopt}}});
  }
  store_->deleteAllUnpinned(false);
  auto freePages = [] { return scalar("PRAGMA freelist_count"); };
  ASSERT_GT(freePages(), 0);
  // The share of free pages has to be greater than the ratio, and it cannot be greater than 1.
  // With 0 a single free page is enough, but after the vacuum there is none and 0 is not greater
  // than 0.
  EXPECT_FALSE(store_->vacuumIfNeeded(1.0));
  EXPECT_TRUE(store_->vacuumIfNeeded(0.0));
  EXPECT_EQ(freePages(), 0);
  EXPECT_FALSE(store_->vacuumIfNeeded(0.0));
  // A ratio above 1 or NaN is an error of the caller, not a reason to skip the vacuum quietly.
  EXPECT_THROW(store_->vacuumIfNeeded(1.5), std::invalid_argument);
  EXPECT_THROW(store_->vacuumIfNeeded(std::nan("")), std::invalid_argument);
}

}  // namespace
}  // namespace pellary
