// The integration service over a scripted search engine, store and writer,
// a real snippet library and recording callbacks.
#include "core/automation/integration_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/foundation/cancellation.h"
#include "core/snippets/snippet_expansion.h"
#include "core/store/database/database_clip_store.h"

namespace pellary {
namespace {

// Stands in for the engine by returning clips as results in exactly the order the test set,
// whatever the request says. Ranking and filtering play no part, so a test that expects a certain
// numbering is checking what the service does with the order it receives.
class ScriptedSearchEngine final : public SearchEngine {
 public:
  SearchResponse search(const SearchRequest& request) override {
    // The throw comes before the request is recorded, so an interrupted search leaves requests
    // unchanged.
    if (interruptedByAnotherSearch) throw OperationCancelled();
    requests.push_back(request);
    SearchResponse response;
    for (const Clip& clip : clips) response.results.push_back(SearchResult{clip, 1, {}});
    return response;
  }
  void cancelCurrentSearch() override {}

  std::vector<Clip> clips;
  std::vector<SearchRequest> requests;
  // What search() meets while the search panel's typing runs searches of its own.
  bool interruptedByAnotherSearch = false;
};

// Only clip(uuid:) and the recent list are asked for; everything else is a
// test failure.
class PayloadStore final : public ClipStore {
 public:
  Clip save(const ClipPayload&) override { throw std::logic_error("unexpected"); }
  // Gives three different outcomes, and a test picks one by how it fills the maps. A uuid in
  // damaged throws even if it also has a payload, a uuid in payloads returns that payload, and a
  // uuid in neither returns nullopt, which is how a clip deleted after it was listed looks to the
  // service.
  std::optional<ClipPayload> clip(const Uuid& uuid) override {
    if (damaged.contains(uuid)) throw DatabaseClipStoreError::damagedContent();
    auto found = payloads.find(uuid);
    if (found == payloads.end()) return std::nullopt;
    return found->second;
  }
  std::optional<ClipPayload> clip(const std::string&) override { throw std::logic_error("unexpected"); }
  void update(const Clip&) override { throw std::logic_error("unexpected"); }
  void deleteClip(const Uuid&, bool) override { throw std::logic_error("unexpected"); }
  std::vector<Uuid> deleteAll(const std::string&, bool) override { throw std::logic_error("unexpected"); }
  std::vector<Clip> recent(std::int64_t limit) override {
    recentLimits.push_back(limit);
    // Cuts the list to the smaller of the limit and the number of clips: with three clips, a limit
    // of 200 gives all three and a limit of 2 gives the first two. The limit must not be negative,
    // because it is added to begin(). The explicit int64_t on std::min is there because std::ssize
    // may return a different signed type.
    return {recentClips.begin(), recentClips.begin() + std::min<std::int64_t>(limit, std::ssize(recentClips))};
  }
  Subscription observeRecent(std::int64_t, ClipListHandler, StreamCompletionHandler) override {
    throw std::logic_error("unexpected");
  }
  std::vector<RetentionRule> retentionRules() override { throw std::logic_error("unexpected"); }
  void replaceRetentionRules(const std::vector<RetentionRule>&) override { throw std::logic_error("unexpected"); }

  std::vector<Clip> recentClips;  // in the store's order: pinned, then newest first
  // One entry per call of recent(), so the growth of this vector also tells a test how many times
  // the service listed clips.
  std::vector<std::int64_t> recentLimits;
  std::map<Uuid, ClipPayload> payloads;
  std::set<Uuid> damaged;
};

// Keeps a copy of each payload with its mode, in call order, so tests can check both what was
// written and that nothing was. The overload for several payloads throws, since the service is
// expected to write one entry at a time here.
class RecordingWriter final : public ClipboardWriting {
 public:
  ClipboardWriteReceipt write(const ClipPayload& payload, ClipboardWriteMode mode) override {
    writes.emplace_back(payload, mode);
    return {};
  }
  ClipboardWriteReceipt write(const std::vector<ClipPayload>&, const std::string&, ClipboardWriteMode) override {
    throw std::logic_error("unexpected");
  }

  std::vector<std::pair<ClipPayload, ClipboardWriteMode>> writes;
};

// Each clip gets its own random uuid, so two clips with equal text still count as different
// entries in a comparison. The kind keeps Clip's default, which the expected entries below take to
// be text, and a test that wants another kind or a masked clip changes the field afterwards.
Clip textClip(std::optional<std::string> preview, std::optional<std::string> fullText = std::nullopt) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.previewText = std::move(preview);
  clip.fullText = std::move(fullText);
  clip.sourceAppName = "Editor";
  return clip;
}

// Keeps absent data apart from empty data: nullopt stays nullopt, while an empty string becomes a
// present value of zero bytes. The cases for a representation with a path only and for an empty
// text depend on that difference.
ClipRepresentation representation(std::string uti, std::optional<std::string> data,
                                  std::optional<std::string> path = std::nullopt) {
  std::optional<Bytes> bytes;
  if (data) bytes = bytesFromString(*data);
  return ClipRepresentation{std::move(uti), std::move(bytes), std::move(path)};
}

// Lists the type twice, once on the representation and once among the available types, because
// protection markers are looked for in the second list and the text in the first.
ServiceClipboardInput plainTextInput(const std::string& text) {
  return {{representation("public.utf8-plain-text", text)}, {"public.utf8-plain-text"}};
}

// Catches the integration error alone. Any other exception type passes through and fails the test,
// so a match here also proves that the service turned a lower-level error into its own type.
PellaryIntegrationError::Code codeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const PellaryIntegrationError& error) {
    return error.code();
  }
  // The failure is recorded before the return, so the test fails even if the caller happens to
  // expect the code returned below, which is there just to give the function a value.
  ADD_FAILURE() << "no PellaryIntegrationError";
  return PellaryIntegrationError::Code::dependencyUnavailable;
}

// Wires a service to the doubles below and lets a test steer it through the fields. The callbacks
// capture this and read the fields when they are called, so clipboard and the failure fields may
// be changed after makeService(). The engine, store, writer and library are handed over as
// pointers at that moment, so replacing one of them has an effect only on services made later. A
// service must not call back after the fixture is gone.
class IntegrationServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<LivePellaryIntegrationService> makeService() {
    return std::make_shared<LivePellaryIntegrationService>(
        engine, store, writer, library, [this] { return clipboard; },
        [this](const ServiceClipboardInput& input) {
          // Recorded before the failure is thrown, so savedInputs also holds inputs whose saving
          // failed.
          savedInputs.push_back(input);
          if (saveFailure) std::rethrow_exception(saveFailure);
        },
        [this] {
          ++clears;
          if (clearFailure) std::rethrow_exception(clearFailure);
        },
        [this](bool paused) {
          // The attempt is recorded before it may be refused, so pauses lists every attempt and
          // not just the successful ones. The toggle test relies on this to see the retry.
          pauses.push_back(paused);
          if (pauseFailures > 0) {
            // Counts down, so a value of 1 refuses exactly the next call and lets the one after it
            // through.
            --pauseFailures;
            throw std::runtime_error("pause refused");
          }
        });
  }

  std::shared_ptr<ScriptedSearchEngine> engine = std::make_shared<ScriptedSearchEngine>();
  std::shared_ptr<PayloadStore> store = std::make_shared<PayloadStore>();
  std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>();
  std::shared_ptr<StaticSnippetLibrary> library = std::make_shared<StaticSnippetLibrary>(
      std::vector<Snippet>{}, SnippetExpansionContext::withoutClipboard(), nullptr);
  ServiceClipboardInput clipboard;
  std::vector<ServiceClipboardInput> savedInputs;
  // A null pointer means that saving succeeds; clearFailure works the same way for clearing.
  std::exception_ptr saveFailure;
  int clears = 0;
  std::exception_ptr clearFailure;
  std::vector<bool> pauses;
  int pauseFailures = 0;
};

// Limits are clamped rather than refused: 0 and -5 become 1, 201 and 1000 become 200, and values
// from 1 to 200 stay. The query has spaces at both ends and a double space inside, so trimming or
// collapsing them before the engine is asked would break the comparison.
TEST_F(IntegrationServiceTest, TheLimitIsHeldBetweenOneAndTwoHundredAndTheQueryPassesUnchanged) {
  struct Case {
    std::int64_t limit;
    std::int64_t asked;
  };
  const Case cases[] = {{0, 1}, {-5, 1}, {1, 1}, {20, 20}, {200, 200}, {201, 200}, {1000, 200}};
  auto service = makeService();
  for (const Case& c : cases) {
    service->searchTabrel("  kind:text  report ", c.limit);
    // Stops the test before back() is called on an empty vector, which would be undefined
    // behaviour.
    ASSERT_FALSE(engine->requests.empty());
    EXPECT_EQ(engine->requests.back(), (SearchRequest{"  kind:text  report ", c.asked})) << "limit " << c.limit;
  }
}

// The four clips cover each source of a preview: the preview text comes first, the full text
// stands in when there is none, and an entry with neither gets an empty string. A masked clip has
// an empty preview although both texts are set, yet it keeps its number and its masked flag, so
// the numbering has no gaps.
TEST_F(IntegrationServiceTest, SearchResultsAreNumberedInTheEnginesOrderAndMaskedPreviewsStayEmpty) {
  Clip withPreview = textClip("preview", "full text");
  Clip fullTextOnly = textClip(std::nullopt, "only the full text");
  Clip neither = textClip(std::nullopt);
  neither.kind = ClipKind::image;
  neither.sourceAppName.reset();
  Clip masked = textClip("secret preview", "secret");
  masked.isMasked = true;
  engine->clips = {withPreview, fullTextOnly, neither, masked};

  const std::vector<IntegrationSearchEntry> entries = makeService()->searchTabrel("text", 1000);
  const std::vector<IntegrationSearchEntry> expected{
      {1, withPreview.uuid, "preview", "Editor", ClipKind::text, false},
      {2, fullTextOnly.uuid, "only the full text", "Editor", ClipKind::text, false},
      {3, neither.uuid, "", std::nullopt, ClipKind::image, false},
      {4, masked.uuid, "", "Editor", ClipKind::text, true},
  };
  EXPECT_EQ(entries, expected);
  engine->clips.clear();
  EXPECT_TRUE(makeService()->searchTabrel("nothing", 5).empty());
}

// An empty query and one of blanks, tabs and line feeds both lead to the store's recent list. The
// engine is scripted with a different order, so taking the entries from it would show up in the
// numbers as well as in its request list.
TEST_F(IntegrationServiceTest, WithoutASearchTextTheRecentListIsNumberedAndTheEngineIsNotAsked) {
  Clip pinned = textClip("pinned");
  Clip newest = textClip("newest");
  Clip masked = textClip("secret preview", "secret");
  masked.isMasked = true;
  store->recentClips = {pinned, newest, masked};
  engine->clips = {newest, pinned};  // the ranker's order differs

  struct Case {
    const char* query;
    std::int64_t limit;
    std::int64_t asked;
  };
  // The limit is clamped on this path too: 1000 asks the store for 200 and 0 asks for 1.
  const Case cases[] = {{"", 1000, 200}, {" \t\n", 2, 2}, {"", 0, 1}};
  auto service = makeService();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const std::vector<IntegrationSearchEntry> entries = service->searchTabrel(c.query, c.limit);
    EXPECT_EQ(store->recentLimits.back(), c.asked);
    std::vector<IntegrationSearchEntry> expected{{1, pinned.uuid, "pinned", "Editor", ClipKind::text, false},
                                                 {2, newest.uuid, "newest", "Editor", ClipKind::text, false},
                                                 {3, masked.uuid, "", "Editor", ClipKind::text, true}};
    // Shortens the expected list to what the store can return: 200 keeps all three entries, 2
    // keeps the first two and 1 keeps just the pinned one.
    expected.resize(std::min<std::size_t>(expected.size(), static_cast<std::size_t>(c.asked)));
    EXPECT_EQ(entries, expected);
  }
  EXPECT_TRUE(engine->requests.empty());
}

// An index goes through three checks in turn. Outside 1 to 200 it is refused without listing
// anything, past the end of the recent list it is refused after one listing, and an entry whose
// payload the store no longer has is refused as well. All three give the same error code, so the
// number of listings is what tells the first check from the others.
TEST_F(IntegrationServiceTest, AnEntryIndexIsCheckedBeforeListingThenAgainstTheRecentListAndTheStore) {
  Clip newest = textClip("newest");
  Clip second = textClip("second");
  Clip third = textClip("third");
  Clip fourth = textClip("fourth");
  store->recentClips = {newest, second, third, fourth};
  engine->clips = {fourth, third, second, newest};  // never asked
  // The third clip is left out on purpose: it is listed but has no payload, which makes index 3
  // the case of a clip deleted between the listing and the fetch.
  for (const Clip& clip : {newest, second, fourth}) {
    store->payloads[clip.uuid] = ClipPayload{clip, {representation("public.utf8-plain-text", clip.previewText)}};
  }
  auto service = makeService();

  struct Case {
    std::int64_t index;
    std::size_t listings;  // how many times the call asked for the recent list
    PellaryIntegrationError::Code code;
  };
  const Case cases[] = {
      {0, 0, PellaryIntegrationError::Code::invalidEntryIndex},
      {201, 0, PellaryIntegrationError::Code::invalidEntryIndex},
      {-1, 0, PellaryIntegrationError::Code::invalidEntryIndex},
      {5, 1, PellaryIntegrationError::Code::invalidEntryIndex},  // four entries only
      {3, 1, PellaryIntegrationError::Code::invalidEntryIndex},  // deleted meanwhile
  };
  for (const Case& c : cases) {
    // The store keeps its records across the cases, so the count is taken as a difference around
    // each call.
    const std::size_t before = store->recentLimits.size();
    EXPECT_EQ(codeOf([&] { service->setClipboardToEntry(c.index); }), c.code) << "index " << c.index;
    EXPECT_EQ(store->recentLimits.size() - before, c.listings) << "index " << c.index;
  }
  EXPECT_TRUE(writer->writes.empty());

  service->setClipboardToEntry(2);
  // The store is asked for just as many clips as are needed to reach the entry, so index 2 asks
  // for 2 and the wanted clip is the last one returned.
  EXPECT_EQ(store->recentLimits.back(), 2);
  ASSERT_EQ(writer->writes.size(), 1u);
  EXPECT_EQ(writer->writes[0].first, store->payloads[second.uuid]);
  EXPECT_EQ(writer->writes[0].second, ClipboardWriteMode::complete);
  EXPECT_TRUE(engine->requests.empty());
}

// The scripted engine throws OperationCancelled on every search here, so the write can succeed
// only if the entry is looked up in the store's recent list. Going through the engine would let
// typing in the search panel cancel a paste.
TEST_F(IntegrationServiceTest, PuttingAnEntryOnTheClipboardIsNeverInterruptedByAnotherSearch) {
  Clip newest = textClip("newest");
  Clip second = textClip("second");
  engine->clips = {newest, second};
  store->recentClips = {newest, second};
  store->payloads[second.uuid] = ClipPayload{second, {representation("public.utf8-plain-text", second.previewText)}};
  engine->interruptedByAnotherSearch = true;
  auto service = makeService();

  service->setClipboardToEntry(2);
  ASSERT_EQ(writer->writes.size(), 1u);
  EXPECT_EQ(writer->writes[0].first, store->payloads[second.uuid]);
}

// The limit does not count bytes. The accented query has twice as many bytes as the limit allows
// letters and is still accepted, while one plain letter too many is refused. A refused query must
// leave the engine without a request, so its cost does not grow into a search.
TEST_F(IntegrationServiceTest, AQueryPastTheLengthLimitIsRefusedBeforeTheEngineIsAsked) {
  const std::size_t limit = LivePellaryIntegrationService::maximumQueryLength;
  std::string accented;
  // This letter takes two bytes in UTF-8, which is what makes the byte length and the letter count
  // differ.
  for (std::size_t i = 0; i < limit; ++i) accented += "\u00e9";
  struct Case {
    const char* name;
    std::string query;
    bool refused;
  };
  const std::vector<Case> cases{
      {"at the limit", std::string(limit, 'a'), false},
      {"at the limit in two-byte letters", accented, false},
      {"one past", std::string(limit + 1, 'a'), true},
      {"thirty megabytes", std::string(30'000'000, 'q'), true},
  };
  auto service = makeService();
  for (const Case& c : cases) {
    // Cleared for each case, so that the checks for no request or exactly one speak of this query
    // alone.
    engine->requests.clear();
    if (c.refused) {
      EXPECT_EQ(codeOf([&] { service->searchTabrel(c.query, 20); }), PellaryIntegrationError::Code::queryTooLong)
          << c.name;
      EXPECT_TRUE(engine->requests.empty()) << c.name;
    } else {
      EXPECT_NO_THROW(service->searchTabrel(c.query, 20)) << c.name;
      EXPECT_EQ(engine->requests.size(), 1u) << c.name;
    }
  }
}

// The cut applies to whichever text the preview comes from: the first clip has a huge full text
// and no preview, the second a preview 50 letters too long. Both end up at exactly the permitted
// length, with nothing such as an ellipsis added, and a shorter text stays as it is.
TEST_F(IntegrationServiceTest, AResultCarriesABoundedShareOfAHugeText) {
  const std::size_t shown = LivePellaryIntegrationService::resultPreviewLength;
  engine->clips = {textClip(std::nullopt, std::string(5'000'000, 'z')), textClip(std::string(shown + 50, 'p')),
                   textClip("short")};
  const auto entries = makeService()->searchTabrel("z", 20);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].preview, std::string(shown, 'z'));
  EXPECT_EQ(entries[1].preview, std::string(shown, 'p'));
  EXPECT_EQ(entries[2].preview, "short");
}

// The store throws its own error type, and codeOf would let that through, so the service has to
// translate it. The separate code keeps damaged content distinct from an entry that no longer
// exists, which is reported as an invalid index.
TEST_F(IntegrationServiceTest, AnEntryWithDamagedContentIsRefusedAsSuchAndNothingIsWritten) {
  const Clip entry = textClip("picture");
  store->recentClips = {entry};
  store->damaged.insert(entry.uuid);
  EXPECT_EQ(codeOf([&] { makeService()->setClipboardToEntry(1); }), PellaryIntegrationError::Code::damagedEntryContent);
  EXPECT_TRUE(writer->writes.empty());
}

TEST_F(IntegrationServiceTest, AMaskedEntryIsNeverWritten) {
  Clip masked = textClip("masked");
  masked.isMasked = true;
  store->recentClips = {masked};
  // The payload is present, so the refusal must come from the mask and not from a missing entry.
  store->payloads[masked.uuid] = ClipPayload{masked, {representation("public.utf8-plain-text", "masked")}};
  EXPECT_EQ(codeOf([&] { makeService()->setClipboardToEntry(1); }),
            PellaryIntegrationError::Code::maskedContentRequiresReveal);
  EXPECT_TRUE(writer->writes.empty());
}

// The state changes and is published only after the pause callback has succeeded. The third toggle
// tries true and is refused, so the state stays false and nothing is published, and the fourth
// toggle therefore tries true again. That gives four attempts but three published values.
TEST_F(IntegrationServiceTest, TogglesAlternateAndAFailedPauseIsTriedAgainWithTheSameValue) {
  auto service = makeService();
  std::vector<bool> published;
  Subscription subscription = service->observeIncognito([&](bool value) { published.push_back(value); });

  EXPECT_TRUE(service->toggleIncognito());
  EXPECT_FALSE(service->toggleIncognito());
  pauseFailures = 1;
  EXPECT_THROW(service->toggleIncognito(), std::runtime_error);
  EXPECT_FALSE(service->isIncognito());
  EXPECT_TRUE(service->toggleIncognito());
  EXPECT_TRUE(service->isIncognito());

  EXPECT_EQ(pauses, (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(published, (std::vector<bool>{true, false, true}));
}

// The handler toggles again while a change is still being delivered, so the service must allow a
// call back into itself from a handler; holding a plain mutex during delivery would block here.
// The inner call turns the state to false, for which the handler does nothing, so the chain ends.
// The outer call still returns true, the value it set itself, although the state is false by the
// time it returns.
TEST_F(IntegrationServiceTest, AToggleFromAnIncognitoHandlerIsDeliveredAfterItInOrder) {
  auto service = makeService();
  std::vector<bool> published;
  Subscription subscription = service->observeIncognito([&](bool value) {
    published.push_back(value);
    if (value) service->toggleIncognito();  // turns it straight off again
  });
  EXPECT_TRUE(service->toggleIncognito());
  EXPECT_EQ(published, (std::vector<bool>{true, false}));
  EXPECT_FALSE(service->isIncognito());
}

// The pause callback appends to pauses without a lock, so it depends on the service running one
// toggle at a time. The handler has its own mutex because it may be called from different threads.
TEST_F(IntegrationServiceTest, OverlappingTogglesRunOneAfterAnotherAndEveryChangeIsDelivered) {
  auto service = makeService();
  std::mutex publishedMutex;
  std::vector<bool> published;
  Subscription subscription = service->observeIncognito([&](bool value) {
    std::lock_guard lock(publishedMutex);
    published.push_back(value);
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 25; ++j) service->toggleIncognito();
    });
  }
  // All threads must have ended before the vectors are read, since pauses is not guarded by a
  // lock.
  for (std::thread& thread : threads) thread.join();
  // 200 toggles, each from the state the one before left: the pause
  // callback alternates and the state ends where it started.
  ASSERT_EQ(pauses.size(), 200u);
  // Toggling starts from false, so the even positions hold true and the odd ones false. Position
  // 199 is the last and holds false, which is the state checked next.
  for (std::size_t i = 0; i < pauses.size(); ++i) EXPECT_EQ(pauses[i], i % 2 == 0) << i;
  EXPECT_FALSE(service->isIncognito());
  std::lock_guard lock(publishedMutex);
  // No pause is refused in this test, so every attempt must also have been published, in the same
  // order.
  EXPECT_EQ(published, pauses);
}

// The service adds nothing on these two paths: the input reaches the callback as it was given, and
// an exception from a callback returns to the caller with its type intact. Filtering of service
// inputs is the router's task, not this method's.
TEST_F(IntegrationServiceTest, ClearAndServiceInputsGoToTheirCallbacksAndTheirErrorsComeBack) {
  auto service = makeService();
  service->clearTabrel();
  EXPECT_EQ(clears, 1);
  service->saveServiceInput(plainTextInput("handed in"));
  EXPECT_EQ(savedInputs, (std::vector<ServiceClipboardInput>{plainTextInput("handed in")}));

  clearFailure = std::make_exception_ptr(std::runtime_error("store gone"));
  EXPECT_THROW(service->clearTabrel(), std::runtime_error);
  saveFailure = std::make_exception_ptr(PellaryIntegrationError(PellaryIntegrationError::Code::noSafeRepresentation));
  EXPECT_EQ(codeOf([&] { service->saveServiceInput(plainTextInput("x")); }),
            PellaryIntegrationError::Code::noSafeRepresentation);
}

// Needed because std::string's own repeating constructor takes a single char, while the emoji
// sequence has many bytes.
std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A given title wins if something is left after trimming; otherwise the first line that is not
// empty is used, cut to 48 characters but not trimmed, as the two leading spaces in the first case
// show. Each kind of line break gets a case of its own, because recognising just the line feed
// would keep the other breaks inside the title.
TEST_F(IntegrationServiceTest, SnippetTitlesComeFromTheGivenTitleOrTheFirstNonEmptyLine) {
  // Four emoji tied together by three joiners: seven code points and 25 bytes, but one character
  // for the reader. Fifty of them must be cut to 48 whole sequences, so counting bytes or code
  // points would give a shorter title or split a family.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // one character
  struct Case {
    const char* name;
    std::optional<std::string> title;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"leading empty lines", std::nullopt, "\n\n  Hello world\nsecond", "  Hello world"},
      {"given title trimmed", " \t Meeting notes \n", "body", "Meeting notes"},
      {"blank title", "   \n", "first line\nsecond", "first line"},
      {"long line", std::nullopt, std::string(60, 'a'), std::string(48, 'a')},
      {"emoji sequences", std::nullopt, repeated(family, 50) + "\nrest", repeated(family, 48)},
      {"line feed", std::nullopt, "\n\nFirst\nSecond", "First"},
      {"vertical tab", std::nullopt, "\v\vFirst\vSecond", "First"},
      {"form feed", std::nullopt, "\f\fFirst\fSecond", "First"},
      {"carriage return", std::nullopt, "\r\rFirst\rSecond", "First"},
      {"CR LF", std::nullopt, "\r\n\r\nFirst\r\nSecond", "First"},
      {"next line", std::nullopt, "\u0085\u0085First\u0085Second", "First"},
      {"line separator", std::nullopt, "\u2028\u2028First\u2028Second", "First"},
      {"paragraph separator", std::nullopt, "\u2029\u2029First\u2029Second", "First"},
      {"line breaks only", std::nullopt, "\n\r\n\u2028", "Snippet"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LivePellaryIntegrationService::snippetTitle(c.title, c.text), c.expected) << c.name;
  }
}

// The title is taken from the first line with text, while the body keeps the whole clipboard text,
// including the empty lines in front.
TEST_F(IntegrationServiceTest, TheClipboardsTextBecomesASnippet) {
  clipboard = plainTextInput("\n\n  Hello world\nsecond");
  makeService()->saveCurrentClipboardAsSnippet(std::nullopt);
  const std::vector<Snippet> snippets = library->allSnippets();
  ASSERT_EQ(snippets.size(), 1u);
  // The service hands over "  Hello world" (see the title table); the
  // library keeps every title trimmed.
  EXPECT_EQ(snippets[0].title, "Hello world");
  EXPECT_EQ(snippets[0].body, "\n\n  Hello world\nsecond");
  EXPECT_FALSE(snippets[0].folder.has_value());
}

// The first plain text that has data decides alone. If its bytes are not valid UTF-8, the
// clipboard is refused even though a valid text follows, whereas one with just a path is skipped
// and the next is read. Rich text and HTML are not converted, an empty text counts as nothing to
// save, and a protection marker among the available types refuses a text that is otherwise fine.
TEST_F(IntegrationServiceTest, OnlyTheFirstPlainTextWithDataIsReadAndProtectedClipboardsAreRefused) {
  // The byte C3 opens a two-byte sequence, but 28 cannot continue one, so the pair is not valid
  // UTF-8.
  const std::string invalidUtf8 = "\xC3\x28";
  struct Case {
    const char* name;
    ServiceClipboardInput clipboard;
    std::optional<PellaryIntegrationError::Code> error;  // else stored with this body
    std::string body;
  };
  const std::vector<Case> cases{
      {"plain string only", {{representation("public.utf8-plain-string", "from a string")}, {}}, {}, "from a string"},
      {"rich text and HTML only",
       {{representation("public.rtf", "{\\rtf1 x}"), representation("public.html", "<b>x</b>")}, {}},
       PellaryIntegrationError::Code::noSafeRepresentation,
       ""},
      {"invalid UTF-8 first",
       {{representation("public.utf8-plain-text", invalidUtf8), representation("public.utf8-plain-string", "valid")},
        {}},
       PellaryIntegrationError::Code::noSafeRepresentation,
       ""},
      {"path only passed over",
       {{representation("public.utf8-plain-text", std::nullopt, "/tmp/x"),
         representation("public.utf8-plain-string", "from the string")},
        {}},
       {},
       "from the string"},
      {"empty text", plainTextInput(""), PellaryIntegrationError::Code::noSafeRepresentation, ""},
      {"concealed",
       {{representation("public.utf8-plain-text", "hunter2")}, {"org.nspasteboard.ConcealedType"}},
       PellaryIntegrationError::Code::protectedClipboardContent,
       ""},
      {"password manager hint",
       {{representation("public.utf8-plain-text", "hunter2")}, {"x-kde-passwordManagerHint"}},
       PellaryIntegrationError::Code::protectedClipboardContent,
       ""},
  };
  for (const Case& c : cases) {
    // A new library for each case keeps the count of snippets at zero or one. It must be replaced
    // before makeService(), since the service keeps the pointer it was given.
    library = std::make_shared<StaticSnippetLibrary>(std::vector<Snippet>{},
                                                     SnippetExpansionContext::withoutClipboard(), nullptr);
    clipboard = c.clipboard;
    auto service = makeService();
    if (c.error) {
      EXPECT_EQ(codeOf([&] { service->saveCurrentClipboardAsSnippet("Title"); }), *c.error) << c.name;
      EXPECT_TRUE(library->allSnippets().empty()) << c.name;
    } else {
      service->saveCurrentClipboardAsSnippet("Title");
      ASSERT_EQ(library->allSnippets().size(), 1u) << c.name;
      EXPECT_EQ(library->allSnippets()[0].body, c.body) << c.name;
    }
  }
}

// The service does not repeat the library's checks for unknown placeholders or for length. The
// failure keeps the library's own exception type instead of becoming an integration error.
TEST_F(IntegrationServiceTest, TheLibrarysValidationDecidesAndItsErrorReachesTheCaller) {
  clipboard = plainTextInput("Hello {unknown} placeholder");
  EXPECT_THROW(makeService()->saveCurrentClipboardAsSnippet(std::nullopt), SnippetValidationFailure);
  clipboard = plainTextInput(std::string(100'001, 'x'));
  EXPECT_THROW(makeService()->saveCurrentClipboardAsSnippet(std::nullopt), SnippetValidationFailure);
  // Confirms that both refused bodies left nothing behind, so the single snippet counted further
  // down must come from the last call.
  EXPECT_TRUE(library->allSnippets().empty());

  // Line breaks only pass the service; the library keeps them under the
  // fallback title, since its body check does not trim.
  clipboard = plainTextInput("\n\n");
  makeService()->saveCurrentClipboardAsSnippet(std::nullopt);
  ASSERT_EQ(library->allSnippets().size(), 1u);
  EXPECT_EQ(library->allSnippets()[0].title, "Snippet");
}

}  // namespace
}  // namespace pellary
