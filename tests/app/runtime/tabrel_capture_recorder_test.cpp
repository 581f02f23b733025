/*
 * Drives copies through a real capture recorder, ingestion service and retention controller, with
 * the store's saves and the engine's reaps faked so that a test can make either fail. A test sets
 * a failure on the store, records copies or ticks, then compares what was saved, what still waits
 * and which diagnostics came out. Clock, deletion flag and reap log live in the fixture and are
 * read by reference, so changing them affects a recorder already built. The store is held by
 * pointer, so a new one must be in place before the recorder is rebuilt. The last tests check how
 * diagnostics become throttled log lines.
 */
#include "app/runtime/tabrel_capture_recorder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/store/database/database.h"

namespace pellary::app {
namespace {

// Keeps saves in memory, or fails them with the failure the test sets.
class FailingClipStore final : public ClipStore,
                               public TabrelRetentionInventory,
                               public TabrelRetentionDeletionApplying {
 public:
  // Throws before it notes anything, so `saved` lists only the copies that went through, in the
  // order they were saved. The payload must carry a full text, because it is dereferenced
  // unchecked.
  Clip save(const ClipPayload& payload) override {
    if (failure) std::rethrow_exception(failure);
    saved.push_back(*payload.clip.fullText);
    return payload.clip;
  }
  // Lookups, lists and rules come back empty whatever was saved before, so one save can't change
  // what the store answers to the next.
  std::optional<ClipPayload> clip(const Uuid&) override { return std::nullopt; }
  std::optional<ClipPayload> clip(const std::string&) override { return std::nullopt; }
  void update(const Clip&) override {}
  void deleteClip(const Uuid&, bool) override {}
  std::vector<Uuid> deleteAll(const std::string&, bool) override { return {}; }
  std::vector<Clip> recent(std::int64_t) override { return {}; }
  Subscription observeRecent(std::int64_t, ClipListHandler, StreamCompletionHandler) override { return {}; }
  std::vector<RetentionRule> retentionRules() override { return {}; }
  void replaceRetentionRules(const std::vector<RetentionRule>&) override {}
  std::vector<Clip> clipsForRetention() override { return {}; }
  TabrelRetentionDeletionReceipt applyRetentionDeletions(const std::vector<TabrelRetentionDeletion>&, Date) override {
    return {};
  }

  // Null lets saves succeed. Once set, the same exception is thrown at every save until the test
  // clears it, which is what lets a test retry against a lasting failure.
  std::exception_ptr failure;
  std::vector<std::string> saved;
};

// Counts reaps; decisions are the real engine's.
class CountingEngine final : public RetentionEngine {
 public:
  // The one store fills both storage roles of the real engine. The reap log and the failure flag
  // are kept as references to the fixture's members, so a flag flipped later reaches an existing
  // engine, and the log outlives engines that are replaced.
  CountingEngine(std::shared_ptr<FailingClipStore> store, std::vector<Date>& reaps, const bool& failReaps)
      : real_(store, store, {}), reaps_(reaps), failReaps_(failReaps) {}
  RetentionDecision decision(const RetentionContext& context, Date now) override {
    return real_.decision(context, now);
  }
  RetentionPreview preview(const std::vector<RetentionRule>&, Date) override { return {}; }
  ReaperResult reap(const std::vector<RetentionRule>&, Date now) override {
    // Thrown before the time is noted, so a failed reap leaves no entry in the log.
    if (failReaps_) throw DatabaseError(5, 5, "Database error while reaping (SQLite 5): database is locked");
    reaps_.push_back(now);
    return {};
  }

 private:
  TabrelRetentionEngine real_;
  std::vector<Date>& reaps_;
  const bool& failReaps_;
};

// The hash is derived from the text, so copies with different texts never share one. The byte size
// is the length of the text, which makes the queue's byte limit easy to reckon: "copy 10" counts
// as 7.
ClipboardCaptureEvent copyOf(const std::string& text) {
  ClipboardCaptureEvent event;
  event.snapshot.capturedAt = Date::fromSecondsSince1970(1'000);
  event.snapshot.representations = {{"public.utf8-plain-text", bytesFromString(text), std::nullopt}};
  event.contentHash = "hash of " + text;
  event.byteSize = static_cast<std::int64_t>(text.size());
  return event;
}

std::exception_ptr diskFull() {
  return std::make_exception_ptr(
      DatabaseError(13, 13, "Database error while running a statement (SQLite 13): database or disk is full"));
}

class TabrelCaptureRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { rebuild({}); }

  // Builds a fresh recorder over whatever `store` points to now. It does not clear `diagnostics`
  // or `reaps`, so a test that loops over cases clears the diagnostics and swaps the store first.
  void rebuild(CaptureQueueLimits limits) {
    auto controller = std::make_shared<TabrelRuntimeRetentionController>(
        store,
        [this](const TabrelRetentionConfiguration&) {
          return std::make_shared<CountingEngine>(store, reaps, failReaps);
        },
        SettingsSnapshot::defaultSnapshot().tabrel, std::vector<PrivacyRule>{}, [this] { return clock; });
    auto ingestion = std::make_shared<ClipboardIngestionService>(
        store,
        std::make_shared<DefaultPrivacyClassifier>(std::set<std::string>{"org.example.Vault"}, std::set<std::string>{}),
        DefaultPrivacyClassifier::balancedRules(), std::nullopt);
    // Both lambdas read the fixture when they are called, so a test deletes the database or moves
    // time by plain assignment, without rebuilding.
    recorder = std::make_shared<TabrelCaptureRecorder>(
        ingestion, controller, [this] { return removed; }, [this] { return clock; }, limits);
    // Assigning here replaces the subscription to the previous recorder, so `diagnostics` follows
    // the new one.
    subscription = recorder->observeDiagnostics([this](const CaptureDiagnostic& d) { diagnostics.push_back(d); });
  }

  std::shared_ptr<FailingClipStore> store = std::make_shared<FailingClipStore>();
  std::vector<Date> reaps;
  bool failReaps = false;
  bool removed = false;
  Date clock = Date::fromSecondsSince1970(10'000);
  std::shared_ptr<TabrelCaptureRecorder> recorder;
  std::vector<CaptureDiagnostic> diagnostics;
  // Declared last and so destroyed first: the handler writes into `diagnostics`, which must still
  // exist for as long as the subscription does.
  Subscription subscription;
};

TEST_F(TabrelCaptureRecorderTest, ACopyThatMeetsAPassingFailureWaitsAndIsSavedOnceAtTheNextTick) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    CaptureFailureReason reason;
  };
  // The system error decides where the SQLite code alone can't: code 10 with ENOSPC counts as a
  // full disk, while code 10 with EIO is a storage error. Code 13 needs no system error to count
  // as full.
  const Case cases[] = {
      {"database full", diskFull(), CaptureFailureReason::diskFull},
      {"write error with ENOSPC",
       std::make_exception_ptr(DatabaseError(10, 778, "Database error (SQLite 778): disk I/O error", ENOSPC)),
       CaptureFailureReason::diskFull},
      {"blob file on a full disk",
       std::make_exception_ptr(std::filesystem::filesystem_error("write", std::filesystem::path("/x"),
                                                                 std::error_code(ENOSPC, std::generic_category()))),
       CaptureFailureReason::diskFull},
      {"read-only database", std::make_exception_ptr(DatabaseError(8, 8, "attempt to write a readonly database")),
       CaptureFailureReason::notWritable},
      {"folder without access", std::make_exception_ptr(DatabaseError(14, 14, "unable to open database file", EACCES)),
       CaptureFailureReason::notWritable},
      {"input/output error", std::make_exception_ptr(DatabaseError(10, 10, "disk I/O error", EIO)),
       CaptureFailureReason::storageError},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    store = std::make_shared<FailingClipStore>();
    diagnostics.clear();
    rebuild({});
    store->failure = row.failure;
    recorder->record(copyOf("kept while the store fails"));
    EXPECT_TRUE(store->saved.empty());
    EXPECT_EQ(recorder->pendingCount(), 1u);
    ASSERT_EQ(diagnostics, (std::vector<CaptureDiagnostic>{{row.reason, 1}}));

    recorder->tick();  // still failing: kept, not reported again
    EXPECT_EQ(recorder->pendingCount(), 1u);
    EXPECT_EQ(diagnostics.size(), 1u);

    store->failure = nullptr;
    recorder->tick();
    EXPECT_EQ(store->saved, std::vector<std::string>{"kept while the store fails"});
    EXPECT_EQ(recorder->pendingCount(), 0u);
    // A further tick with a working store shows that the saved copy has left the queue: a copy
    // still waiting would be saved a second time.
    recorder->tick();
    EXPECT_EQ(store->saved.size(), 1u);
    EXPECT_EQ(diagnostics.size(), 1u);
  }
}

// Each copy that joins the queue gives its own diagnostic, unlike a tick that merely retries. Once
// the store works again, recording "third" first saves the two that wait, so no tick is needed and
// the order of copying is kept.
TEST_F(TabrelCaptureRecorderTest, LaterCopiesWaitBehindEarlierOnesAndAreSavedInOrderByTheNextCapture) {
  store->failure = diskFull();
  recorder->record(copyOf("first"));
  recorder->record(copyOf("second"));
  EXPECT_EQ(recorder->pendingCount(), 2u);
  EXPECT_EQ(diagnostics,
            (std::vector<CaptureDiagnostic>{{CaptureFailureReason::diskFull, 1}, {CaptureFailureReason::diskFull, 1}}));

  store->failure = nullptr;
  recorder->record(copyOf("third"));
  EXPECT_EQ(store->saved, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(recorder->pendingCount(), 0u);
  EXPECT_EQ(diagnostics.size(), 2u);
}

// With a limit of 30 bytes, four copies of 7 bytes fit (28) and a fifth would make 35, so 4 of 15
// stay and 11 are dropped. With a limit of 5 even one copy is too large, yet the newest is kept
// rather than leaving the queue empty.
TEST_F(TabrelCaptureRecorderTest, AFullQueueDropsTheOldestCopiesFirstAndCountsThem) {
  struct Case {
    const char* name;
    CaptureQueueLimits limits;
    std::size_t copies;
    std::size_t kept;
  };
  // Each copy below is 7 bytes ("copy 10" and on).
  const Case cases[] = {
      {"by count", {.count = 3, .bytes = 1'000}, 15, 3},
      {"by bytes", {.count = 100, .bytes = 30}, 15, 4},
      {"a copy larger than the byte limit stays alone", {.count = 100, .bytes = 5}, 15, 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    store = std::make_shared<FailingClipStore>();
    diagnostics.clear();
    rebuild(row.limits);
    store->failure = diskFull();
    // Numbering starts at 10 so that every text has two digits and thus the same size.
    for (std::size_t i = 0; i < row.copies; ++i) recorder->record(copyOf("copy " + std::to_string(10 + i)));
    EXPECT_EQ(recorder->pendingCount(), row.kept);

    // Adds up the counts instead of counting the diagnostics, so the check holds however the drops
    // are grouped. A dropped copy is counted under both reasons: first as failed, later as
    // dropped.
    std::int64_t dropped = 0;
    std::int64_t full = 0;
    for (const CaptureDiagnostic& d : diagnostics) {
      if (d.reason == CaptureFailureReason::dropped) dropped += d.count;
      if (d.reason == CaptureFailureReason::diskFull) full += d.count;
    }
    EXPECT_EQ(dropped, static_cast<std::int64_t>(row.copies - row.kept));
    EXPECT_EQ(full, static_cast<std::int64_t>(row.copies));

    store->failure = nullptr;
    recorder->tick();
    std::vector<std::string> newest;
    // For 15 copies with 3 kept, this runs from 12 to 14 and expects "copy 22", "copy 23" and
    // "copy 24", oldest first.
    for (std::size_t i = row.copies - row.kept; i < row.copies; ++i) newest.push_back("copy " + std::to_string(10 + i));
    EXPECT_EQ(store->saved, newest);
  }
}

// An exception that is neither a database nor a file system error stands for a failure that
// retrying won't cure, so the copy is given up at once instead of holding back those behind it.
TEST_F(TabrelCaptureRecorderTest, AFailureNoRetryCanMendIsReportedAndNotKept) {
  store->failure = std::make_exception_ptr(std::runtime_error("constraint failed"));
  recorder->record(copyOf("refused"));
  EXPECT_EQ(recorder->pendingCount(), 0u);
  EXPECT_EQ(diagnostics, (std::vector<CaptureDiagnostic>{{CaptureFailureReason::saveFailed, 1}}));
}

TEST_F(TabrelCaptureRecorderTest, CopiesThatAreNotToBeStoredAreNoFailure) {
  ClipboardCaptureEvent fromVault = copyOf("hunter2");
  // This identifier is in the set given to the classifier in `rebuild`. The store would accept a
  // save here, so an empty `saved` shows that the copy was turned away before reaching it.
  fromVault.snapshot.source = {"org.example.Vault", "Vault"};
  recorder->record(fromVault);
  EXPECT_TRUE(store->saved.empty());
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(TabrelCaptureRecorderTest, ADeletedDatabaseStopsEveryWriteAndIsReportedOnce) {
  store->failure = diskFull();
  recorder->record(copyOf("waiting"));
  // The store works again and the clock moves on an hour, so a save or a reap would succeed and
  // show up if one were still attempted.
  store->failure = nullptr;
  const std::size_t reapsBefore = reaps.size();

  removed = true;
  clock = clock + 3'600;
  recorder->record(copyOf("after the deletion"));
  recorder->tick();
  recorder->record(copyOf("later still"));
  EXPECT_TRUE(store->saved.empty());
  EXPECT_TRUE(recorder->hasStopped());
  EXPECT_EQ(recorder->pendingCount(), 0u);
  EXPECT_EQ(reaps.size(), reapsBefore);
  // The dropped count of 1 is the copy that was waiting. The two recorded after the deletion add
  // nothing, and the stop itself is told once.
  EXPECT_EQ(diagnostics, (std::vector<CaptureDiagnostic>{{CaptureFailureReason::diskFull, 1},
                                                         {CaptureFailureReason::dropped, 1},
                                                         {CaptureFailureReason::storeDeleted, 1}}));
}

TEST_F(TabrelCaptureRecorderTest, ADamagedDatabaseStopsCapturingAndIsReportedOnce) {
  struct Case {
    const char* name;
    int code;
    // A copy already waits (the disk was full) when the damage shows.
    bool waiting;
  };
  const std::vector<Case> cases{
      {"damaged page", 11, false},
      {"page that no longer decrypts", 26, false},
      {"damage found while saving a waiting copy", 11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store = std::make_shared<FailingClipStore>();
    diagnostics.clear();
    rebuild({});
    std::vector<CaptureDiagnostic> expected;
    if (c.waiting) {
      store->failure = diskFull();
      recorder->record(copyOf("waiting"));
      expected.push_back({CaptureFailureReason::diskFull, 1});
    }
    // The message is the same for both codes, so it is the code that marks the file as damaged.
    store->failure = std::make_exception_ptr(DatabaseError(c.code, c.code, "database disk image is malformed"));
    recorder->record(copyOf("first"));
    recorder->record(copyOf("second"));
    recorder->tick();
    store->failure = nullptr;  // nothing is tried again over a damaged file
    recorder->record(copyOf("third"));
    // One report covers both failed copies and the tick. A copy that was waiting leaves the queue
    // without a dropped diagnostic, unlike when the database is deleted.
    expected.push_back({CaptureFailureReason::databaseDamaged, 1});
    EXPECT_TRUE(store->saved.empty());
    EXPECT_TRUE(recorder->hasStopped());
    EXPECT_EQ(recorder->pendingCount(), 0u);
    EXPECT_EQ(diagnostics, expected);
  }
}

TEST_F(TabrelCaptureRecorderTest, TicksReapThroughTheOnceAMinuteGateAndReportFailedReaps) {
  recorder->tick();
  ASSERT_EQ(reaps, std::vector<Date>{clock});
  const Date first = clock;
  // At 30 seconds neither a tick nor a capture reaps; at exactly 60 the gate opens again.
  clock = first + 30;
  recorder->tick();
  recorder->record(copyOf("within the minute"));
  EXPECT_EQ(reaps.size(), 1u);
  clock = first + 60;
  recorder->tick();
  EXPECT_EQ(reaps, (std::vector<Date>{first, first + 60}));

  failReaps = true;
  clock = first + 200;
  recorder->tick();
  EXPECT_EQ(diagnostics, (std::vector<CaptureDiagnostic>{{CaptureFailureReason::reapFailed, 1}}));
  failReaps = false;
  // The last good reap was at 60, so 201 is long past the minute. Had the failure at 200 been
  // stamped, this tick would come one second later and be held back.
  clock = first + 201;  // a failed reap leaves the stamp: the next tick reaps
  recorder->tick();
  EXPECT_EQ(reaps.back(), first + 201);
}

// Each reason has its own interval, so the first dropped line appears at 10 seconds although the
// full disk was reported at 0. The full-disk reports at 10 and 30 seconds are held and only added
// up.
TEST(CaptureDiagnosticsLogTest, OneLinePerReasonAtMostOncePerIntervalWithWhatCameInBetweenCounted) {
  std::ostringstream out;
  Date now = Date::fromSecondsSince1970(0);
  CaptureDiagnosticsLog log(
      out, [&now] { return now; }, 60);
  auto lines = [&out] {
    std::vector<std::string> result;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  };

  log.report({CaptureFailureReason::diskFull, 1});
  now = now + 10;
  log.report({CaptureFailureReason::diskFull, 1});
  log.report({CaptureFailureReason::dropped, 2});
  now = now + 20;
  log.report({CaptureFailureReason::diskFull, 2});
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0], CaptureDiagnosticsLog::message(CaptureFailureReason::diskFull, 1));
  EXPECT_EQ(lines()[1], CaptureDiagnosticsLog::message(CaptureFailureReason::dropped, 2));
  EXPECT_NE(lines()[0].find("disk is full"), std::string::npos);
  EXPECT_NE(lines()[1].find("2 copies"), std::string::npos);

  now = now + 31;  // 61 s after the first line
  log.report({CaptureFailureReason::diskFull, 1});
  ASSERT_EQ(lines().size(), 3u);
  // The count is 1 held at 10 seconds, 2 held at 30 and the 1 reported now, which makes 4.
  EXPECT_EQ(lines()[2], CaptureDiagnosticsLog::message(CaptureFailureReason::diskFull, 4));
  EXPECT_NE(lines()[2].find("4 copies"), std::string::npos);

  // The end of capturing is never held back.
  log.report({CaptureFailureReason::storeDeleted, 1});
  // Only one second passes, far less than the interval, yet the second report is written too,
  // giving five lines.
  now = now + 1;
  log.report({CaptureFailureReason::storeDeleted, 1});
  ASSERT_EQ(lines().size(), 5u);
  EXPECT_NE(lines()[4].find("Start Pellary again"), std::string::npos);
}

TEST(CaptureDiagnosticsLogTest, EveryReasonHasItsOwnLine) {
  std::set<std::string> seen;
  // Walks every value of the enum, so a newly added reason is checked as well. Inserting into the
  // set fails on a repeated line, which catches two reasons sharing one text.
  for (CaptureFailureReason reason : allCases<CaptureFailureReason>()) {
    const std::string line = CaptureDiagnosticsLog::message(reason, 1);
    EXPECT_EQ(line.rfind("Pellary", 0), 0u) << line;
    EXPECT_TRUE(seen.insert(line).second) << line;
  }
}

}  // namespace
}  // namespace pellary::app
