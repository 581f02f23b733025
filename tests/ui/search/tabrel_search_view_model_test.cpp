/*
 * Follows the search view model from a typed query to the rows shown: a write to the query starts
 * a debounce, the debounce sends a request to the engine, and the answer replaces the list, from
 * which filter, sections and selection follow. The fake engine blocks each search on a condition
 * variable until the test answers, fails or cancels it, so searches have to run off the test's own
 * thread. Tests therefore go in steps: set a query, wait until the request has reached the engine,
 * answer it, then wait until the model shows it. Where nothing may happen, they let events run for
 * a fixed time and check that nothing changed.
 */
#include "ui/search/tabrel_search_view_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "core/foundation/cancellation.h"
#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::day;
using search_test::withPin;
using testing::qt::waitFor;

// An engine whose searches wait until the test answers them, in any order.
class FakeSearchEngine : public SearchEngine {
 public:
  ~FakeSearchEngine() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  SearchResponse search(const SearchRequest& request) override {
    std::unique_lock lock(mutex_);
    // Recorded before waiting, so a test can see that a search is under way while it is still
    // unanswered.
    requests_.push_back(request);
    // Taken under the lock as the search begins, so only later cancellations end it. A search that
    // starts at count 1 ends when the count becomes 2; one that starts after that takes 2 as its
    // own and waits.
    const int epoch = cancellations_;
    changed_.notify_all();
    // Every change wakes all searches, including those whose query was not answered. The condition
    // sends these back to waiting.
    changed_.wait(lock, [&] { return closed_ || cancellations_ != epoch || answers_.contains(request.query); });
    // Cancellation is looked at before the answer, so a search that has both still ends as
    // cancelled.
    if (closed_ || cancellations_ != epoch) throw OperationCancelled();
    // Copied, not taken out: the answer stays stored, and a later search for the same query
    // returns without waiting.
    auto answer = answers_.at(request.query);
    if (!answer) throw std::runtime_error("The store could not be read.");
    return *answer;
  }
  // Ends every search waiting now.
  void cancelCurrentSearch() override {
    std::lock_guard lock(mutex_);
    ++cancellations_;
    changed_.notify_all();
  }

  // May be called before the search arrives as well as after. All results get the same score, so
  // the order of `clips` is the only ranking the model receives.
  void answer(const std::string& query, std::vector<Clip> clips, std::chrono::nanoseconds duration = {}) {
    SearchResponse response;
    for (Clip& c : clips) response.results.push_back(SearchResult{std::move(c), 1.0, {}});
    response.duration = duration;
    std::lock_guard lock(mutex_);
    answers_[query] = std::move(response);
    changed_.notify_all();
  }
  // Stores an empty optional under the query, which makes its search throw instead of return.
  void fail(const std::string& query) {
    std::lock_guard lock(mutex_);
    answers_[query] = std::nullopt;
    changed_.notify_all();
  }
  // Returns a copy made under the lock, since searches may add requests while the test reads.
  std::vector<SearchRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int cancellations() const {
    std::lock_guard lock(mutex_);
    return cancellations_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SearchRequest> requests_;
  // A query has three states: absent means the search waits, an empty optional means it fails, and
  // a response means it returns.
  std::map<std::string, std::optional<SearchResponse>> answers_;
  int cancellations_ = 0;
  bool closed_ = false;
};

// Every call fails: the panel's list must not depend on the store.
class FailingStore : public ClipStore {
 public:
  Clip save(const ClipPayload&) override { fail(); }
  std::optional<ClipPayload> clip(const Uuid&) override { fail(); }
  std::optional<ClipPayload> clip(const std::string&) override { fail(); }
  void update(const Clip&) override { fail(); }
  void deleteClip(const Uuid&, bool) override { fail(); }
  std::vector<Uuid> deleteAll(const std::string&, bool) override { fail(); }
  std::vector<Clip> recent(std::int64_t) override { fail(); }
  Subscription observeRecent(std::int64_t, ClipListHandler, StreamCompletionHandler) override { fail(); }
  std::vector<RetentionRule> retentionRules() override { fail(); }
  void replaceRetentionRules(const std::vector<RetentionRule>&) override { fail(); }

  int calls = 0;

 private:
  // Being noreturn lets the overrides that promise a value end with this call and no return
  // statement.
  [[noreturn]] void fail() {
    // Counted before the throw, so a call shows up even if the caller swallows the exception.
    ++calls;
    throw std::runtime_error("The database could not be opened.");
  }
};

std::shared_ptr<StaticSnippetLibrary> library(std::vector<Snippet> snippets) {
  return std::make_shared<StaticSnippetLibrary>(std::move(snippets), SnippetExpansionContext::withoutClipboard());
}

// The random UUID makes each snippet an entry of its own, even where title and body are equal.
Snippet snippet(std::string title, std::string body) {
  return Snippet{Uuid::random(), std::move(title), std::move(body), std::nullopt, 0};
}

// An entry without text gives an empty string and is not skipped, so positions and counts still
// match the clips.
std::vector<std::string> textsOf(const std::vector<Clip>& clips) {
  std::vector<std::string> texts;
  for (const Clip& c : clips) texts.push_back(c.fullText.value_or(""));
  return texts;
}

class TabrelSearchViewModelTest : public testing::GuiApplicationTest {
 protected:
  // Lets the debounce fire and the search reach the engine.
  bool waitForRequests(std::size_t count) {
    // The count is the total since the test began, not since the last wait: a test's second search
    // waits for 2. A timeout returns false, which callers assert on.
    return waitFor([&] { return engine->requests().size() >= count; });
  }

  // GoogleTest builds a new fixture for each test, so requests, answers and cancellations start
  // empty.
  std::shared_ptr<FakeSearchEngine> engine = std::make_shared<FakeSearchEngine>();
};

TEST_F(TabrelSearchViewModelTest, AFreshModelSelectsItsNewestEntry) {
  // Passed out of order with ages 300, 10 and 100, so the model has to sort them, and the newest
  // is not simply the first given.
  const std::vector<Clip> clips{clip("old", ClipKind::text, 300), clip("new", ClipKind::text, 10),
                                clip("middle", ClipKind::text, 100)};
  TabrelSearchViewModel model(clips);
  EXPECT_EQ(model.selectedUUIDs(), std::set<Uuid>{clips[1].uuid});
  EXPECT_EQ(model.selectionCursorUUID(), clips[1].uuid);
  EXPECT_EQ(model.selectionAnchorUUID(), clips[1].uuid);
  EXPECT_EQ(textsOf(model.visibleClips()), (std::vector<std::string>{"new", "middle", "old"}));
  EXPECT_EQ(model.presentation(), TabrelSearchPresentation(SearchRowHeight::comfortable, QStringLiteral("⇧⌥Space")));
  EXPECT_TRUE(model.isPreviewVisible());
  // Other tests lean on this interval: their quiet waits of 100 ms are twice as long, enough for a
  // timer left running to fire.
  EXPECT_EQ(model.searchDebounce().interval(), 50);
  EXPECT_TRUE(model.searchDebounce().isSingleShot());
  EXPECT_EQ(model.searchDebounce().timerType(), Qt::PreciseTimer);

  TabrelSearchViewModel empty;
  EXPECT_TRUE(empty.selectedUUIDs().empty());
  EXPECT_EQ(empty.selectionCursorUUID(), std::nullopt);
}

TEST_F(TabrelSearchViewModelTest, TypingWithinTheDebounceSendsOneRequest) {
  TabrelSearchViewModel model({clip("recent")});
  model.connectSearchEngine(engine);
  model.setQuery(QStringLiteral("a"));
  // The second write comes before any event is processed, so it restarts the timer that "a" had
  // started. What goes out is the trimmed "ab", once.
  model.setQuery(QStringLiteral(" ab "));
  ASSERT_TRUE(model.searchDebounce().isActive());
  ASSERT_TRUE(waitForRequests(1));
  EXPECT_EQ(engine->requests(), (std::vector<SearchRequest>{{"ab", 200}}));

  // A keystroke after the request went out: its answer never shows.
  model.setQuery(QStringLiteral("abc"));
  // No events have run since the query changed, so "abc" is still in its debounce. The model has
  // to drop this answer because the query moved on, without help from a newer request.
  engine->answer("ab", {clip("stale")});
  ASSERT_TRUE(waitForRequests(2));
  engine->answer("abc", {clip("fresh")});
  ASSERT_TRUE(waitFor([&] { return !model.clips().empty() && model.clips()[0].fullText == "fresh"; }));
  EXPECT_EQ(textsOf(model.clips()), std::vector<std::string>{"fresh"});
  EXPECT_EQ(engine->requests().size(), 2u);
}

TEST_F(TabrelSearchViewModelTest, AnswersInAnyOrderShowOnlyTheNewestQuery) {
  TabrelSearchViewModel model;
  model.connectSearchEngine(engine);
  model.setQuery(QStringLiteral("x"));
  ASSERT_TRUE(waitForRequests(1));
  model.setQuery(QStringLiteral("xy"));
  // Both requests have gone out before either is answered, which makes it possible to answer the
  // newer one first.
  ASSERT_TRUE(waitForRequests(2));
  engine->answer("xy", {clip("newest")});
  ASSERT_TRUE(waitFor([&] { return !model.clips().empty(); }));
  engine->answer("x", {clip("older")});
  // Let the older answer arrive; it must be dropped.
  int changes = 0;
  // Connected only after the newest list is shown, so any change counted comes from the late
  // answer.
  QObject::connect(&model, &TabrelSearchViewModel::clipsChanged, [&] { ++changes; });
  // A condition that is never true makes waitFor run its full time while events are processed; its
  // false result is expected and ignored.
  waitFor([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(textsOf(model.clips()), std::vector<std::string>{"newest"});
}

TEST_F(TabrelSearchViewModelTest, AFoundEntryThatIsListedIsSharedNotHeldTwice) {
  const Clip large = clip(std::string(1024 * 1024, 'l'), ClipKind::text, 10);
  const Clip other = clip("other", ClipKind::text, 20);
  TabrelSearchViewModel model({large, other});
  // Keeps the listed entries' pointers, because what is compared later is the object and not its
  // contents.
  const std::vector<TabrelSearchViewModel::Entry> recent = model.entries();
  ASSERT_EQ(recent.size(), 2u);
  model.connectSearchEngine(engine);
  model.setQuery(QStringLiteral("l"));
  ASSERT_TRUE(waitForRequests(1));
  // Same UUID, newer state: the engine's copy differs from the listed one only in the pin.
  Clip pinnedSince = other;
  pinnedSince.isPinned = true;
  engine->answer("l", {large, pinnedSince});
  // The list held two entries before the answer as well, so the pin is what shows that the answer
  // has arrived. The entries keep the engine's order; the pinned one has not moved up here.
  ASSERT_TRUE(waitFor([&] { return model.entries().size() == 2 && model.entries()[1]->isPinned; }));
  // The same entry is the listed one; a changed one is the store's newer state.
  EXPECT_EQ(model.entries()[0].get(), recent[0].get());
  EXPECT_NE(model.entries()[1].get(), recent[1].get());
}

// Search results carry less of a long text than the list does: such a start
// is the listed entry's, unless it or anything else differs.
TEST_F(TabrelSearchViewModelTest, AFoundStartOfAListedLongTextIsTheListedEntry) {
  // The found text is 64 KiB of h; the listed one goes on with t up to 1 MiB, so the first is a
  // true start of the second.
  const std::string head(64 * 1024, 'h');
  Clip listed = clip(head + std::string(1024 * 1024 - head.size(), 't'), ClipKind::text, 10);
  // Even the listed text is only the start of a longer one of 5 MiB. Found and listed entry must
  // agree on this extent to count as the same.
  listed.wholeText = WholeTextExtent{5 * 1024 * 1024, 3};
  struct Case {
    const char* name;
    std::function<void(Clip&)> change;  // of the found clip, carrying `head`
    bool shared;
  };
  // Sharing needs three things: the found text starts the listed one, the whole extent is equal,
  // and so is everything else. "another start" alters only the last of the 65536 characters, so
  // comparing lengths or first characters would miss it.
  const std::vector<Case> cases = {
      {"the start of the listed text", [](Clip&) {}, true},
      {"the listed text itself", [&](Clip& c) { c.fullText = listed.fullText; }, true},
      {"pinned since", [](Clip& c) { c.isPinned = true; }, false},
      {"another start", [](Clip& c) { c.fullText->back() = 'x'; }, false},
      {"another whole text", [](Clip& c) { c.wholeText->bytes += 1; }, false},
      {"the start as a whole text", [](Clip& c) { c.wholeText.reset(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabrelSearchViewModel model({listed});
    const TabrelSearchViewModel::Entry recent = model.entries().at(0);
    // Each case needs an engine of its own: the fixture's would keep the previous case's answer to
    // "h" and its request count.
    auto answering = std::make_shared<FakeSearchEngine>();
    model.connectSearchEngine(answering);
    // Starts as a full copy, so the UUID matches, then gets the short text. The case's change
    // comes last and can put the long text back.
    Clip found = listed;
    found.fullText = head;
    c.change(found);
    model.setQuery(QStringLiteral("h"));
    ASSERT_TRUE(waitFor([&] { return !answering->requests().empty(); }));
    int lists = 0;
    QObject::connect(&model, &TabrelSearchViewModel::clipsChanged, [&] { ++lists; });
    answering->answer("h", {found});
    // One entry is listed before and after, so the size alone proves nothing; the signal marks the
    // arrival.
    ASSERT_TRUE(waitFor([&] { return lists > 0 && model.entries().size() == 1; }));
    EXPECT_EQ(model.entries()[0].get() == recent.get(), c.shared);
    // A shared entry keeps the long listed text though the engine sent less. An entry that differs
    // is taken as found, short text included.
    EXPECT_TRUE(*model.entries()[0] == (c.shared ? listed : found));
  }
}

TEST_F(TabrelSearchViewModelTest, TheDebounceCanBeFiredByHand) {
  TabrelSearchViewModel model;
  model.connectSearchEngine(engine);
  model.setQuery(QStringLiteral("now"));
  // Emits the timer's signal without waiting for it. The timer itself is still running at this
  // point, so the model has to stop it or the same query would go out twice.
  ASSERT_TRUE(QMetaObject::invokeMethod(&model.searchDebounce(), "timeout"));
  ASSERT_TRUE(waitForRequests(1));
  EXPECT_EQ(engine->requests()[0].query, "now");
  EXPECT_FALSE(model.searchDebounce().isActive());
  engine->answer("now", {});
  waitFor([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(engine->requests().size(), 1u);
}

TEST_F(TabrelSearchViewModelTest, BlankQueryShowsRecentEntriesAndSnippetsAndCancelsTheEngine) {
  TabrelSearchViewModel model({clip("recent")});
  bool refreshed = false;
  model.connectSnippetLibrary(library({snippet("Greeting", "Hello")}));
  // Snippets are fetched asynchronously; the callback tells when they are in the model.
  model.refreshSnippets([&] { refreshed = true; });
  ASSERT_TRUE(waitFor([&] { return refreshed; }));
  model.connectSearchEngine(engine);
  model.setQuery(QStringLiteral("re"));
  ASSERT_TRUE(waitForRequests(1));
  // The duration is easy to recognise, so waiting for 1500 shows that this answer was taken.
  engine->answer("re", {clip("result")}, std::chrono::milliseconds(1500));
  ASSERT_TRUE(waitFor([&] { return model.searchDurationMilliseconds() == 1500; }));

  // White space alone counts as no query. The debounce, the duration and the list are all settled
  // when the call returns, so they are checked without waiting.
  model.setQuery(QStringLiteral("  \n"));
  EXPECT_FALSE(model.searchDebounce().isActive());
  EXPECT_EQ(model.searchDurationMilliseconds(), 0);
  EXPECT_EQ(textsOf(model.clips()), (std::vector<std::string>{"recent", "Hello"}));
  // The cancellation may reach the engine after the call has returned, hence the wait.
  EXPECT_TRUE(waitFor([&] { return engine->cancellations() >= 1; }));
  EXPECT_EQ(engine->requests().size(), 1u);
}

TEST_F(TabrelSearchViewModelTest, ClearingTheQueryNeverCancelsALaterSearch) {
  TabrelSearchViewModel model({clip("recent")});
  model.connectSearchEngine(engine);
  // The order of a cancellation and the next search depends on timing, so one pass would prove
  // little.
  for (int round = 0; round < 20; ++round) {
    const std::string query = "q" + std::to_string(round);
    // Clearing asks the engine to cancel, and the next query follows at once. If that cancellation
    // ran after the new search had begun, the search would end as cancelled and its answer would
    // never show.
    model.setQuery(QString());
    model.setQuery(QString::fromStdString(query));
    // Skips the debounce so that the new search follows the clearing as closely as possible.
    ASSERT_TRUE(QMetaObject::invokeMethod(&model.searchDebounce(), "timeout"));
    ASSERT_TRUE(waitForRequests(static_cast<std::size_t>(round) + 1));
    // Give a cancellation from the clearing time to run before the answer.
    waitFor([&] { return engine->cancellations() > round; }, std::chrono::milliseconds(20));
    engine->answer(query, {clip(query)});
    ASSERT_TRUE(waitFor([&] { return textsOf(model.clips()) == std::vector<std::string>{query}; })) << round;
  }
}

TEST_F(TabrelSearchViewModelTest, AFailedSearchLeavesTheListAndDuration) {
  TabrelSearchViewModel model;
  model.connectSearchEngine(engine);
  model.setQuery(QStringLiteral("one"));
  ASSERT_TRUE(waitForRequests(1));
  // 2500 microseconds is 2.5 ms, so the check below also shows that the fraction is kept.
  engine->answer("one", {clip("first")}, std::chrono::microseconds(2500));
  ASSERT_TRUE(waitFor([&] { return !model.clips().empty(); }));
  const auto selection = model.selectedUUIDs();

  model.setQuery(QStringLiteral("two"));
  ASSERT_TRUE(waitForRequests(2));
  int changes = 0;
  QObject::connect(&model, &TabrelSearchViewModel::clipsChanged, [&] { ++changes; });
  // The search throws on the engine's side. The model treats that as no news: list, duration and
  // selection all stay with the last query that succeeded.
  engine->fail("two");
  waitFor([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(textsOf(model.clips()), std::vector<std::string>{"first"});
  EXPECT_EQ(model.searchDurationMilliseconds(), 2.5);
  EXPECT_EQ(model.selectedUUIDs(), selection);
}

TEST_F(TabrelSearchViewModelTest, WithoutAnEngineTheQueryNarrowsLocally) {
  // None of the texts contains "terminal"; the two matches come from the source names, which
  // differ in case. The pinned entry that does not match is the newest and starts out selected, so
  // narrowing must also move the selection.
  const std::vector<Clip> clips{
      search_test::withSource(clip("alpha", ClipKind::text, 300), "Terminal"),
      withPin(clip("pinned, no match", ClipKind::text, 10)),
      withPin(search_test::withSource(clip("beta", ClipKind::text, 200), "terminal")),
      clip("gamma", ClipKind::text, 100),
  };
  TabrelSearchViewModel model(clips);
  model.setQuery(QStringLiteral(" TERMINAL "));
  EXPECT_EQ(textsOf(model.visibleClips()), (std::vector<std::string>{"beta", "alpha"}));
  EXPECT_EQ(model.selectedUUIDs(), std::set<Uuid>{clips[2].uuid});
  model.setQuery(QString());
  // Pinned entries come first, and each group runs from new to old: ages 10 and 200, then 100 and
  // 300.
  EXPECT_EQ(textsOf(model.visibleClips()), (std::vector<std::string>{"pinned, no match", "beta", "gamma", "alpha"}));
}

TEST_F(TabrelSearchViewModelTest, WithAnEngineResultsKeepItsRankInsideEachSection) {
  // A year old but pinned: it stands above the entry from a minute ago, so the pin outweighs age.
  const Clip lastYear = withPin(clip("pinned last year", ClipKind::text, 365 * day));
  const Clip minuteAgo = clip("a minute ago", ClipKind::text, 60);
  TabrelSearchViewModel model({minuteAgo, lastYear});
  // Fixes what counts as today; with the real clock the sections would depend on when the test
  // runs.
  model.setClock([] { return search_test::referenceNow; });
  model.connectSearchEngine(engine);
  EXPECT_EQ(textsOf(model.visibleClips()), (std::vector<std::string>{"pinned last year", "a minute ago"}));

  model.setQuery(QStringLiteral("q"));
  ASSERT_TRUE(waitForRequests(1));
  // Ranked best first. The pinned come first, then today's, then earlier
  // ones, each in the engine's order: the exact match an hour old above the
  // near miss a minute old.
  engine->answer(
      "q", {clip("exact, an hour ago", ClipKind::text, 3600), clip("near, a minute ago", ClipKind::text, 60),
            withPin(clip("pinned, older", ClipKind::text, 9 * day)), clip("earlier, better", ClipKind::text, 3 * day),
            clip("earlier, newer", ClipKind::text, 2 * day)});
  ASSERT_TRUE(waitFor([&] { return model.clips().size() == 5; }));
  EXPECT_EQ(textsOf(model.visibleClips()),
            (std::vector<std::string>{"pinned, older", "exact, an hour ago", "near, a minute ago", "earlier, better",
                                      "earlier, newer"}));
  // The first row is what Return takes.
  EXPECT_EQ(model.primarySelection()->fullText, "pinned, older");
}

TEST_F(TabrelSearchViewModelTest, ANewQuerysResultsStartAtTheirBestMatch) {
  const Clip newest = clip("sentinel5", ClipKind::text, 10);
  const Clip exact = clip("sentinel4", ClipKind::text, 20);
  TabrelSearchViewModel model({newest, exact});
  model.connectSearchEngine(engine);
  ASSERT_EQ(model.primarySelection()->fullText, "sentinel5");

  // The newest entry, selected before, is the near miss: the exact match
  // ranked first takes the selection.
  model.setQuery(QStringLiteral("sentinel4"));
  ASSERT_TRUE(waitForRequests(1));
  engine->answer("sentinel4", {exact, newest});
  // The same two entries are listed before and after the answer, so only the pending flag tells
  // that it has been applied.
  ASSERT_TRUE(waitFor([&] { return !model.isSearchPending(); }));
  EXPECT_EQ(model.primarySelection()->fullText, "sentinel4");

  // The same query searched again keeps what the user chose since.
  model.moveSelection(TabrelSelectionMove::next, false);
  model.setQuery(QStringLiteral("sentinel4"));
  // The engine still holds the answer to this query, so the repeated search completes without a
  // new one. The best match takes the selection only when the query is new.
  ASSERT_TRUE(waitFor([&] { return !model.isSearchPending(); }));
  EXPECT_EQ(model.primarySelection()->fullText, "sentinel5");

  // Nothing found: nothing selected, and the change is announced.
  int changes = 0;
  QObject::connect(&model, &TabrelSearchViewModel::selectedUUIDsChanged, [&] { ++changes; });
  model.setQuery(QStringLiteral("nothing"));
  // Stored before the debounce has sent the request; the search finds it waiting.
  engine->answer("nothing", {});
  ASSERT_TRUE(waitFor([&] { return !model.isSearchPending(); }));
  EXPECT_TRUE(model.selectedUUIDs().empty());
  EXPECT_GE(changes, 1);
}

TEST_F(TabrelSearchViewModelTest, FullResultsWithSnippetsAreCappedAt200) {
  TabrelSearchViewModel model;
  bool refreshed = false;
  std::vector<Snippet> snippets;
  for (int i = 0; i < 5; ++i) snippets.push_back(snippet("match " + std::to_string(i), "body"));
  // Matches in neither title nor body, so five of the six snippets join the results.
  snippets.push_back(snippet("other", "nothing"));
  model.connectSnippetLibrary(library(snippets));
  model.refreshSnippets([&] { refreshed = true; });
  ASSERT_TRUE(waitFor([&] { return refreshed; }));
  model.connectSearchEngine(engine);
  model.setQuery(QStringLiteral("match"));
  ASSERT_TRUE(waitForRequests(1));
  std::vector<Clip> results;
  for (int i = 0; i < 200; ++i) {
    Clip c = clip("result " + std::to_string(i), ClipKind::text, 10.0 + i);
    // Pins results 0, 50, 100 and 150, four in all.
    c.isPinned = i % 50 == 0;
    results.push_back(c);
  }
  engine->answer("match", results);
  // The cap does not apply to clips(), which holds all 200 results and the five snippets; only the
  // visible rows are cut.
  ASSERT_TRUE(waitFor([&] { return model.clips().size() == 205; }));
  const std::vector<Clip> visible = model.visibleClips();
  ASSERT_EQ(visible.size(), 200u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(visible[static_cast<std::size_t>(i)].isPinned);
  for (int i = 4; i < 9; ++i) EXPECT_EQ(visible[static_cast<std::size_t>(i)].kind, ClipKind::snippet);
  // Rows 0 to 3 are pinned and 4 to 8 are snippets, which leaves 191 rows for the 196 unpinned
  // results. Results 1 to 194 without 50, 100 and 150 are exactly 191, so the last row is result
  // 194 and the five after it fall off.
  EXPECT_EQ(visible[9].fullText, "result 1");
  EXPECT_EQ(visible[199].fullText, "result 194");
}

TEST_F(TabrelSearchViewModelTest, FiltersAdmitTheirKinds) {
  const std::vector<Clip> clips{clip("colour", ClipKind::color), clip("picture", ClipKind::image),
                                clip("rich", ClipKind::richText), clip("plain"), clip("link", ClipKind::url)};
  TabrelSearchViewModel model(clips);
  bool refreshed = false;
  model.connectSnippetLibrary(library({snippet("Sig", "Regards")}));
  model.refreshSnippets([&] { refreshed = true; });
  ASSERT_TRUE(waitFor([&] { return refreshed; }));

  const auto kindsShown = [&](TabrelTypeFilter filter) {
    model.setSelectedFilter(filter);
    // A multiset, so an entry shown twice would be noticed.
    std::multiset<ClipKind> kinds;
    for (const Clip& c : model.visibleClips()) kinds.insert(c.kind);
    return kinds;
  };
  EXPECT_EQ(kindsShown(TabrelTypeFilter::images), (std::multiset<ClipKind>{ClipKind::image, ClipKind::color}));
  EXPECT_EQ(kindsShown(TabrelTypeFilter::text),
            (std::multiset<ClipKind>{ClipKind::text, ClipKind::richText, ClipKind::snippet}));
  EXPECT_EQ(kindsShown(TabrelTypeFilter::links), std::multiset<ClipKind>{ClipKind::url});
  EXPECT_TRUE(kindsShown(TabrelTypeFilter::files).empty());
  // The five clips and the one snippet.
  EXPECT_EQ(kindsShown(TabrelTypeFilter::all).size(), 6u);

  // The row for `all` names only some kinds, as the loop below expects that filter to admit every
  // kind. The other rows are complete: a kind missing from them must be refused.
  const std::pair<TabrelTypeFilter, std::vector<ClipKind>> admitted[] = {
      {TabrelTypeFilter::all, {ClipKind::text, ClipKind::snippet, ClipKind::color, ClipKind::file}},
      {TabrelTypeFilter::text, {ClipKind::text, ClipKind::richText, ClipKind::snippet}},
      {TabrelTypeFilter::links, {ClipKind::url}},
      {TabrelTypeFilter::images, {ClipKind::image, ClipKind::color}},
      {TabrelTypeFilter::files, {ClipKind::file}},
      {TabrelTypeFilter::code, {ClipKind::code}},
  };
  for (const auto& [filter, kinds] : admitted) {
    for (ClipKind kind : allCases<ClipKind>()) {
      const bool expected =
          filter == TabrelTypeFilter::all || std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
      EXPECT_EQ(includes(filter, kind), expected) << rawValue(filter) << " " << rawValue(kind);
    }
  }
  // The raw names are matched with their case, and an unknown one gives no filter instead of a
  // default.
  EXPECT_EQ(fromRawValue<TabrelTypeFilter>("images"), TabrelTypeFilter::images);
  EXPECT_EQ(fromRawValue<TabrelTypeFilter>("Images"), std::nullopt);
}

TEST_F(TabrelSearchViewModelTest, RecentEntriesWaitWhileAQueryIsEntered) {
  // Without an engine: the new list shows at the next update with an empty query.
  TabrelSearchViewModel local({clip("first")});
  local.setQuery(QStringLiteral("x"));
  local.replaceRecentClips({clip("second")});
  // clips() holds the list before local narrowing, so "first" is still in it though it does not
  // match "x".
  EXPECT_EQ(textsOf(local.clips()), std::vector<std::string>{"first"});
  local.setQuery(QString());
  EXPECT_EQ(textsOf(local.clips()), std::vector<std::string>{"first"});
  // The query is empty now, so this list shows at once, and "second" is never seen.
  local.replaceRecentClips({clip("third")});
  EXPECT_EQ(textsOf(local.clips()), std::vector<std::string>{"third"});

  // With an engine: as soon as the query is cleared.
  TabrelSearchViewModel model({clip("first")});
  // The query is cleared before its debounce can fire, so this part needs no answer from the
  // engine.
  model.connectSearchEngine(engine);
  model.setQuery(QStringLiteral("x"));
  model.replaceRecentClips({clip("second")});
  EXPECT_EQ(textsOf(model.clips()), std::vector<std::string>{"first"});
  model.setQuery(QString());
  EXPECT_EQ(textsOf(model.clips()), std::vector<std::string>{"second"});
}

TEST_F(TabrelSearchViewModelTest, AFilterThatHidesTheSelectionSelectsTheFirstVisibleEntry) {
  const std::vector<Clip> clips{clip("text", ClipKind::text, 10), clip("link", ClipKind::url, 20),
                                clip("older link", ClipKind::url, 30)};
  TabrelSearchViewModel model(clips);
  ASSERT_EQ(model.selectionCursorUUID(), clips[0].uuid);
  model.setSelectedFilter(TabrelTypeFilter::links);
  // The newer of the two links is the first visible row. Cursor and anchor move with the
  // selection, so a later range does not start from a hidden entry.
  EXPECT_EQ(model.selectedUUIDs(), std::set<Uuid>{clips[1].uuid});
  EXPECT_EQ(model.selectionCursorUUID(), clips[1].uuid);
  EXPECT_EQ(model.selectionAnchorUUID(), clips[1].uuid);
  // With no row left, selection, cursor and anchor all become empty and do not keep the last link.
  model.setSelectedFilter(TabrelTypeFilter::files);
  EXPECT_TRUE(model.selectedUUIDs().empty());
  EXPECT_EQ(model.selectionCursorUUID(), std::nullopt);
  EXPECT_EQ(model.selectionAnchorUUID(), std::nullopt);
}

TEST_F(TabrelSearchViewModelTest, SnippetRefreshWithAnEmptyQueryShowsRecentEntriesWithoutDuration) {
  TabrelSearchViewModel model({clip("recent")});
  // Puts a result and its duration in place without a query, so the refresh below has something to
  // replace.
  model.replaceClips({clip("result")}, std::chrono::seconds(2));
  EXPECT_EQ(model.searchDurationMilliseconds(), 2000);
  bool refreshed = false;
  // With no title, the preview text comes from the body.
  model.connectSnippetLibrary(library({snippet("", "Body only")}));
  model.refreshSnippets([&] { refreshed = true; });
  ASSERT_TRUE(waitFor([&] { return refreshed; }));
  EXPECT_EQ(model.searchDurationMilliseconds(), 0);
  EXPECT_EQ(textsOf(model.clips()), (std::vector<std::string>{"recent", "Body only"}));
  EXPECT_EQ(model.clips()[1].previewText, "Body only");
  EXPECT_EQ(model.clips()[1].sourceAppName, "Snippet");
}

TEST_F(TabrelSearchViewModelTest, SnippetRefreshWithAQuerySearchesAgain) {
  TabrelSearchViewModel model;
  model.connectSearchEngine(engine);
  model.setQuery(QStringLiteral("sig"));
  ASSERT_TRUE(waitForRequests(1));
  bool refreshed = false;
  model.connectSnippetLibrary(library({snippet("Signature", "Regards")}));
  model.refreshSnippets([&] { refreshed = true; });
  ASSERT_TRUE(waitFor([&] { return refreshed; }));
  // The second request has the same text as the first: new snippets make the model run the current
  // query again.
  ASSERT_TRUE(waitForRequests(2));
  engine->answer("sig", {clip("from the store")});
  ASSERT_TRUE(waitFor([&] { return model.clips().size() == 2; }));
  // The query matches the snippet's title regardless of case, while the text listed is its body.
  // Snippets follow the store's results.
  EXPECT_EQ(textsOf(model.clips()), (std::vector<std::string>{"from the store", "Regards"}));
}

TEST_F(TabrelSearchViewModelTest, AModelGoneBeforeItsAnswerDropsIt) {
  auto model = std::make_unique<TabrelSearchViewModel>();
  model->connectSearchEngine(engine);
  model->setQuery(QStringLiteral("late"));
  ASSERT_TRUE(waitForRequests(1));
  // The search is still waiting in the engine, which the fixture keeps alive, so its answer comes
  // after the model is gone.
  model.reset();
  engine->answer("late", {clip("late")});
  // Nothing to observe but that the answer arrives without harm.
  waitFor([] { return false; }, std::chrono::milliseconds(100));
}

TEST_F(TabrelSearchViewModelTest, AFailingStoreDoesNotTouchTheList) {
  auto store = std::make_shared<FailingStore>();
  TabrelSearchViewModel model({clip("recent")});
  model.connectStore(store);
  model.connectSearchEngine(engine);
  model.setQuery(QStringLiteral("r"));
  ASSERT_TRUE(waitForRequests(1));
  engine->answer("r", {clip("result")});
  ASSERT_TRUE(waitFor([&] { return textsOf(model.clips()) == std::vector<std::string>{"result"}; }));
  model.setQuery(QString());
  EXPECT_EQ(textsOf(model.clips()), std::vector<std::string>{"recent"});
  // Neither typing, nor showing results, nor returning to the recent entries called the store. A
  // count is needed because a swallowed exception would leave the list looking right.
  EXPECT_EQ(store->calls, 0);
  EXPECT_EQ(model.store(), store);
}

TEST_F(TabrelSearchViewModelTest, EveryQueryWriteSearchesAgainAndIsAnnounced) {
  TabrelSearchViewModel model;
  int queries = 0;
  QObject::connect(&model, &TabrelSearchViewModel::queryChanged, [&] { ++queries; });
  model.connectSearchEngine(engine);
  model.setQuery(QStringLiteral("same"));
  ASSERT_TRUE(waitForRequests(1));
  // Writing the same text is not skipped: it signals again and sends a second request.
  model.setQuery(QStringLiteral("same"));
  ASSERT_TRUE(waitForRequests(2));
  EXPECT_EQ(queries, 2);
  engine->answer("same", {});
}

TEST_F(TabrelSearchViewModelTest, RichTextTitlesNeverShowMarkup) {
  const Clip rich = clip(R"({\rtf1{\fonttbl\f0 Helvetica;}\f0 Hello\par World})", ClipKind::richText);
  TabrelSearchViewModel model({rich});
  const QString first = model.entryTitle(rich);
  // The first call may come before the conversion is done and then gives an empty title. Either
  // result is accepted, but never the raw markup.
  EXPECT_TRUE(first == QString() || first == QStringLiteral("Hello\nWorld"));
  // Asks again until the converted text is there: the font table is gone and \par has become a
  // line break.
  ASSERT_TRUE(waitFor([&] { return model.entryTitle(rich) == QStringLiteral("Hello\nWorld"); }));
}

}  // namespace
}  // namespace pellary::ui
