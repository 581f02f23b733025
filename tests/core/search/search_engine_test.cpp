/*
 * Tests the search engine over a fake source, without a database. A query with text asks the
 * source for full-text matches, and for recent entries too when those are few; a query without
 * text goes straight to the recent ones. Hooks inside the fetches let a test cancel a search, or
 * start another, at a known moment. Much of this is about the current search's identity, which
 * must be gone once a search has ended, failed or been cancelled.
 */
#include "core/search/search_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace pellary {
namespace {

constexpr double now = 1'720'000'000;
constexpr double day = 86'400;

// Age is in seconds before now, so callers multiply by day. Identity and hash are new each time:
// two clips with the same preview are still different entries.
Clip makeClip(const std::string& preview, double age = 0, bool pinned = false) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::fromSecondsSince1970(now - age);
  clip.modifiedAt = clip.createdAt;
  clip.previewText = preview;
  clip.isPinned = pinned;
  clip.contentHash = clip.uuid.text();
  return clip;
}

// A type of its own, so a test can tell that the source's error came through the engine unchanged.
class SourceFailure : public std::runtime_error {
 public:
  SourceFailure() : std::runtime_error("source failed") {}
};

// Candidates from memory; the hooks run inside a fetch, where a real source
// would be waiting on the database.
class FakeSource : public SearchCandidateSource {
 public:
  std::vector<Clip> hits;
  std::vector<Clip> recent;
  // Each hook runs once and is then gone; a test that needs it again has to set it again.
  std::function<void()> duringPrefixMatches;
  std::function<void()> duringRecent;
  bool fail = false;

  std::vector<Clip> prefixMatches(const std::string& expression, std::int64_t limit) override {
    {
      // The lock ends before the hook runs. A hook may start a search that comes back into this
      // source on the same thread, and locking a std::mutex twice there would hang or worse.
      std::lock_guard lock(mutex_);
      prefixCalls_.emplace_back(expression, limit);
    }
    if (auto hook = std::exchange(duringPrefixMatches, nullptr)) hook();
    if (fail) throw SourceFailure();
    // Neither the expression nor the limit is applied: the test decides what was found and reads
    // the arguments from the recorded calls.
    return hits;
  }
  std::vector<Clip> recentCandidates(std::int64_t limit) override {
    {
      std::lock_guard lock(mutex_);
      recentCalls_.push_back(limit);
    }
    // The hook is taken out before it is called. Left in place, a hook that searches would meet
    // itself in the inner fetch and never end.
    if (auto hook = std::exchange(duringRecent, nullptr)) hook();
    if (fail) throw SourceFailure();
    return recent;
  }

  std::vector<std::pair<std::string, std::int64_t>> prefixCalls() const {
    std::lock_guard lock(mutex_);
    return prefixCalls_;
  }
  std::vector<std::int64_t> recentCalls() const {
    std::lock_guard lock(mutex_);
    return recentCalls_;
  }

 private:
  // Guards the two call lists only. The clips and hooks are set before a search starts, and the
  // threaded test orders its use of them with promises.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::int64_t>> prefixCalls_;
  std::vector<std::int64_t> recentCalls_;
};

class SearchEngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  // Must stay below the source, since members are initialized in the order they are declared and
  // this one takes a copy of that pointer.
  TabrelSearchEngine engine{source, 100'000, SearchCalendar{"Europe/Amsterdam", "en_US"},
                            [] { return Date::fromSecondsSince1970(now); }};

  std::vector<std::string> previews(const SearchResponse& response) {
    std::vector<std::string> out;
    for (const auto& result : response.results) out.push_back(*result.clip.previewText);
    return out;
  }
};

using Strings = std::vector<std::string>;

TEST_F(SearchEngineTest, LimitsFollowTheRequest) {
  const auto make = [&](std::int64_t fallback) {
    return TabrelSearchEngine(source, fallback, SearchCalendar{}, [] { return Date{}; });
  };
  // A fallback limit under 200 is raised to 200.
  EXPECT_EQ(make(50).fallbackCandidateLimit(), 200);
  EXPECT_EQ(make(200).fallbackCandidateLimit(), 200);
  EXPECT_EQ(make(100'000).fallbackCandidateLimit(), 100'000);

  // The window is twenty times the requested results, held between 1000 and 100'000: 200 gives
  // 4000, 20 would give 400 and is raised to 1000, and 10'000 would give 200'000 and is cut to
  // 100'000.
  EXPECT_EQ(engine.fullTextCandidateLimit(200), 4000);
  EXPECT_EQ(engine.fullTextCandidateLimit(20), 1000);
  EXPECT_EQ(engine.fullTextCandidateLimit(1), 1000);
  EXPECT_EQ(engine.fullTextCandidateLimit(10'000), 100'000);
  // Multiplying this limit would overflow, yet the answer must be the upper bound.
  EXPECT_EQ(engine.fullTextCandidateLimit(std::numeric_limits<std::int64_t>::max()), 100'000);
  EXPECT_EQ(engine.fullTextCandidateLimit(-5), 1000);

  // Five hits are enough to keep the engine from asking for recent entries.
  source->hits = {makeClip("a report"), makeClip("b report"), makeClip("c report"), makeClip("d report"),
                  makeClip("e report")};
  engine.search({R"(report "meeting plan" app:TextEdit is:pinned)", 200});
  ASSERT_EQ(source->prefixCalls().size(), 1u);
  // The phrase comes first and the single word last, with a star for prefixes. The two filters are
  // not part of the expression.
  EXPECT_EQ(source->prefixCalls()[0], (std::pair<std::string, std::int64_t>{R"("meeting plan" "report"*)", 4000}));
}

TEST_F(SearchEngineTest, FiveFullTextHitsAreRankedAloneEvenWhenAllAreRejected) {
  // The number of hits is what counts, not how many survive ranking. The recent entry would match
  // but is never fetched.
  for (int i = 0; i < 5; ++i) source->hits.push_back(makeClip("unrelated " + std::to_string(i)));
  source->recent = {makeClip("report")};
  const auto response = engine.search({"report", 20});
  EXPECT_TRUE(response.results.empty());
  EXPECT_TRUE(source->recentCalls().empty());
}

TEST_F(SearchEngineTest, FewHitsAreToppedUpWithRecentEntriesWithoutDuplicates) {
  const Clip shared = makeClip("report shared", 2 * day);
  // Four hits, one short of five, so the recent entries are fetched as well. The shared clip then
  // arrives from both sides and must be listed once.
  source->hits = {makeClip("report one", 3 * day), shared, makeClip("report three", 4 * day),
                  makeClip("report four", 5 * day)};
  source->recent = {shared, makeClip("reprt typo", 1 * day), makeClip("nothing", 0)};
  const auto response = engine.search({"report", 20});
  EXPECT_EQ(source->recentCalls(), std::vector<std::int64_t>{100'000});
  // Exact matches first; the typo matches fuzzily; duplicates are gone.
  EXPECT_EQ(previews(response), (Strings{"report shared", "report one", "report three", "report four", "reprt typo"}));
}

TEST_F(SearchEngineTest, QueriesWithoutTextBrowseOrFilterTheRecentEntries) {
  source->recent = {makeClip("new", 0), makeClip("old pinned", 300 * day, true), makeClip("older", 10 * day),
                    makeClip("pinned", 5 * day, true)};
  // Pinned entries come first, and each group runs from new to old: 5 and 300 days, then 0 and 10.
  // The source gave them in another order, so the engine did the sorting.
  EXPECT_EQ(previews(engine.search({"", 200})), (Strings{"pinned", "old pinned", "new", "older"}));
  EXPECT_EQ(previews(engine.search({"is:pinned", 200})), (Strings{"pinned", "old pinned"}));
  // The limit is applied after sorting; otherwise the source's first entry, "new", would be the
  // one left.
  EXPECT_EQ(previews(engine.search({"", 1})), (Strings{"pinned"}));
  EXPECT_TRUE(source->prefixCalls().empty());

  // Limit 0 runs the whole search and keeps nothing.
  const auto fetchesBefore = source->recentCalls().size();
  EXPECT_TRUE(engine.search({"", 0}).results.empty());
  EXPECT_EQ(source->recentCalls().size(), fetchesBefore + 1);
  EXPECT_TRUE(engine.search({"", -1}).results.empty());
}

TEST_F(SearchEngineTest, CancellingWhileIdleChangesNothing) {
  // A cancel with no search running must leave no mark behind that stops the next one.
  engine.cancelCurrentSearch();
  EXPECT_FALSE(engine.currentSearchID().has_value());
  source->recent = {makeClip("entry")};
  EXPECT_EQ(engine.search({"", 10}).results.size(), 1u);
}

TEST_F(SearchEngineTest, CancellingDuringTheFullTextFetchEndsTheSearch) {
  source->hits = {makeClip("report")};
  std::optional<Uuid> idDuringSearch;
  source->duringPrefixMatches = [&] {
    idDuringSearch = engine.currentSearchID();
    engine.cancelCurrentSearch();  // the engine's lock is not held across the fetch
  };
  EXPECT_THROW(engine.search({"report", 20}), OperationCancelled);
  EXPECT_TRUE(idDuringSearch.has_value());
  // One hit would call for recent entries, so the cancel is noticed before that second fetch.
  EXPECT_TRUE(source->recentCalls().empty());
  // The identity is cleared when the search ends by an exception too.
  EXPECT_FALSE(engine.currentSearchID().has_value());
}

TEST_F(SearchEngineTest, CancellingDuringTheRecentFetchStopsAtTheFirstCandidate) {
  source->recent = {makeClip("entry")};
  source->duringRecent = [&] { engine.cancelCurrentSearch(); };
  EXPECT_THROW(engine.search({"", 20}), OperationCancelled);

  // With no candidates there is no check left to fail.
  source->recent.clear();
  // Set again because the first search used it up.
  source->duringRecent = [&] { engine.cancelCurrentSearch(); };
  EXPECT_TRUE(engine.search({"", 20}).results.empty());
  EXPECT_FALSE(engine.currentSearchID().has_value());
}

TEST_F(SearchEngineTest, ANewerSearchCancelsTheOneInFlight) {
  source->recent = {makeClip("entry")};
  std::optional<SearchResponse> newer;
  // The inner search runs to its end inside the outer one's fetch, on the same thread. Its own
  // fetch finds no hook, so it completes; the outer search then finds itself replaced and throws
  // at its first candidate.
  source->duringRecent = [&] { newer = engine.search({"", 20}); };
  EXPECT_THROW(engine.search({"", 20}), OperationCancelled);
  ASSERT_TRUE(newer.has_value());
  EXPECT_EQ(newer->results.size(), 1u);
  EXPECT_FALSE(engine.currentSearchID().has_value());
}

TEST_F(SearchEngineTest, ANewerSearchFromAnotherThreadCancelsTheOneInFlight) {
  for (int i = 0; i < 300; ++i) source->recent.push_back(makeClip("entry " + std::to_string(i)));
  std::promise<void> fetching;
  std::promise<void> release;
  source->duringRecent = [&] {
    fetching.set_value();
    release.get_future().wait();
  };
  auto first = std::async(std::launch::async, [&] { return engine.search({"", 20}); });
  // Once this returns, the first search is inside its fetch: its identity is set and can be read,
  // and its hook is already taken, so the second search will not wait on it.
  fetching.get_future().wait();
  const Uuid firstID = *engine.currentSearchID();

  // Runs from start to end while the first search is still held in its fetch.
  const auto second = engine.search({"entry 299", 20});
  EXPECT_EQ(second.results.size(), 1u);
  // The second search ended and cleared its own fields; the first no longer owns any.
  EXPECT_FALSE(engine.currentSearchID().has_value());

  // Has to come before get(), which would otherwise wait for a search that is itself waiting for
  // this.
  release.set_value();
  EXPECT_THROW(first.get(), OperationCancelled);
  EXPECT_FALSE(engine.currentSearchID().has_value());
  EXPECT_NE(firstID, Uuid());
}

TEST_F(SearchEngineTest, AFailingSourceFailsTheSearchWithItsOwnError) {
  source->fail = true;
  // A query with text fails in the full-text fetch, the empty one in the recent fetch, so both
  // ways out are covered.
  EXPECT_THROW(engine.search({"report", 20}), SourceFailure);
  EXPECT_THROW(engine.search({"", 20}), SourceFailure);
  EXPECT_FALSE(engine.currentSearchID().has_value());
}

TEST_F(SearchEngineTest, ResultsCarryRanksRangesAndADuration) {
  source->hits = {makeClip("Quarterly report draft", 30 * day)};
  const auto response = engine.search({"report", 20});
  ASSERT_EQ(response.results.size(), 1u);
  EXPECT_DOUBLE_EQ(response.results[0].rank, 3010);
  ASSERT_EQ(response.results[0].matchedRanges.size(), 1u);
  // The word starts after the ten characters of "Quarterly " and is six long; the end, 16, is one
  // past its last character.
  EXPECT_EQ(response.results[0].matchedRanges[0], (SearchResult::Range{10, 16}));
  EXPECT_GE(response.duration.count(), 0);
}

}  // namespace
}  // namespace pellary
