// The engine over the encrypted clip store, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>

#include "core/foundation/text.h"
#include "core/search/database_search_candidate_source.h"
#include "core/search/search_engine.h"
#include "core/search/search_query_parser.h"
#include "core/search/search_ranker.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

constexpr double now = 1'720'000'000;
constexpr double day = 86'400;

// Holds five clips whose place in the results follows from text, age and pin. The tests only query
// the store, so they can share it and run in either order.
class SearchEngineDatabaseTest : public ::testing::Test {
 protected:
  // One keyed store for the suite: each keyed open costs a key stretching.
  static void SetUpTestSuite() {
    directory_ = new testing::TemporaryDirectory();
    store_ = std::make_shared<DatabaseClipStore>(directory_->path() / "tabrel.sqlite", directory_->path() / "blobs",
                                                 Bytes(32, 0x11), Bytes(32, 0x33));
    // Text, age in days, pinned. The pinned clip is the second oldest, so when it comes first the
    // pin put it there and not its date.
    const std::vector<std::tuple<std::string, double, bool>> clips = {
        {"Quarterly report draft", 1, false}, {"meeting plan for Monday", 2, false}, {"report on the café", 3, false},
        {"shopping list", 4, true},           {"the final report", 5, false},
    };
    for (const auto& [preview, age, pinned] : clips) {
      Clip clip;
      clip.uuid = Uuid::random();
      clip.createdAt = Date::fromSecondsSince1970(now - age * day);
      clip.modifiedAt = clip.createdAt;
      clip.previewText = preview;
      clip.sourceAppName = "TextEdit";
      clip.isPinned = pinned;
      // A hash of its own for each clip, because the store takes a clip with a known hash for the
      // old one copied again and would renew that row.
      clip.contentHash = clip.uuid.text();
      store_->save({clip, {}});
    }
  }
  static void TearDownTestSuite() {
    // The store is let go first, while its folder is still there. The engines made by search() are
    // gone by then, so this drops the last reference.
    store_.reset();
    delete directory_;
  }

  // Builds a new engine for each query over the shared store, with the clock fixed at now so that
  // ages do not depend on the day the tests run. The previews can be read without a check because
  // each clip was saved with one.
  static std::vector<std::string> search(const std::string& query) {
    TabrelSearchEngine engine(store_, 100'000, SearchCalendar{"Europe/Amsterdam", "en_US"},
                              [] { return Date::fromSecondsSince1970(now); });
    std::vector<std::string> previews;
    for (const auto& result : engine.search({query, 200}).results) previews.push_back(*result.clip.previewText);
    return previews;
  }

  static inline testing::TemporaryDirectory* directory_ = nullptr;
  static inline std::shared_ptr<DatabaseClipStore> store_;
};

using Strings = std::vector<std::string>;

TEST_F(SearchEngineDatabaseTest, TheSourcePassesTheStoresListsThrough) {
  DatabaseSearchCandidateSource source(store_);
  const auto hits = source.prefixMatches("\"report\"*", 1000);
  EXPECT_EQ(hits, store_->searchFTS("\"report\"*", 1000));
  // Three of the five previews hold the word.
  EXPECT_EQ(hits.size(), 3u);
  EXPECT_EQ(source.recentCandidates(2), store_->recent(2));
  // The newest clip is the quarterly report, one day old. The pinned list of four days ago comes
  // before it, so the store puts pinned clips ahead of newer ones.
  EXPECT_EQ(*source.recentCandidates(1).at(0).previewText, "shopping list");
}

TEST_F(SearchEngineDatabaseTest, SearchesFilterAndRankStoredClips) {
  // Equally good matches come newest first: 1, 3 and 5 days old.
  EXPECT_EQ(search("report"), (Strings{"Quarterly report draft", "report on the café", "the final report"}));
  // Too few full-text hits: a typo still finds entries among the recent ones.
  EXPECT_EQ(search("reprt"), (Strings{"Quarterly report draft", "report on the café", "the final report"}));
  // The app filter ignores case: the clips were saved under TextEdit.
  EXPECT_EQ(search("\"meeting plan\" app:textedit"), Strings{"meeting plan for Monday"});
  // Neither case nor accent counts, so the plain capital E finds the accented letter.
  EXPECT_EQ(search("CAFE"), Strings{"report on the café"});
  EXPECT_EQ(search("is:pinned"), Strings{"shopping list"});
  EXPECT_EQ(search("").front(), "shopping list");
  // Words and signs that mean something in full-text syntax must be taken as text: the search
  // finds nothing, but it does not throw.
  EXPECT_TRUE(search("\"NEAR(\" OR *").empty());
}

// A text of about `bytes` bytes: its first line, then lines of two-byte
// characters, so that a cut may fall inside a character.
std::string longText(const std::string& firstLine, std::size_t bytes) {
  // Each turn adds one byte or two, so a text that starts below the wanted size ends at it or one
  // byte over. A line break makes the length change between odd and even, which lets the two-byte
  // steps land on the next multiple of 97: after the break at 194 the text has 195 bytes and steps
  // on to 291.
  std::string text = firstLine + "\n";
  while (text.size() < bytes) text += (text.size() % 97 == 0) ? "\n" : "\u00E9";
  return text;
}

// Entries larger than a list carries, found by the engine: ranked as their
// whole selves, carried by a bounded start that says how much is left out,
// and never taken for the whole by the store.
TEST(SearchEngineLongTextTest, ALongTextIsRankedAsWholeAndCarriedByItsStartOnly) {
  testing::TemporaryDirectory directory;
  auto store = std::make_shared<DatabaseClipStore>(directory.path() / "tabrel.sqlite", directory.path() / "blobs",
                                                   Bytes(32, 0x11), Bytes(32, 0x33));
  struct Stored {
    const char* name;
    std::string text;
    ClipKind kind;
    double age;  // days
    std::int64_t useCount;
  };
  // Two texts are longer than a list carries, one plain and one rich, and two are short enough to
  // be carried whole. The map below keeps pointers into this vector, so it must not grow or go
  // away before the map does.
  const std::vector<Stored> stored = {
      {"a long plain text", longText("kumquat harvest notes", 3 * listedTextHeadBytes), ClipKind::text, 1, 0},
      {"a long rich text", "<p>kumquat recipe</p>" + longText("<p>", 2 * listedTextHeadBytes), ClipKind::richText, 2,
       4},
      {"a text a list carries whole", longText("kumquat jam", listedTextHeadBytes / 2), ClipKind::text, 3, 9},
      {"a short text", "kumquats in season", ClipKind::text, 4, 1},
  };
  std::unordered_map<Uuid, const Stored*> byUuid;
  for (const Stored& entry : stored) {
    Clip clip;
    clip.uuid = Uuid::random();
    clip.createdAt = Date::fromSecondsSince1970(now - entry.age * day);
    clip.modifiedAt = clip.createdAt;
    clip.useCount = entry.useCount;
    clip.kind = entry.kind;
    clip.fullText = entry.text;
    clip.previewText = std::string(text::prefixBytes(entry.text, 200));
    clip.sourceAppName = "TextEdit";
    clip.byteSize = static_cast<std::int64_t>(entry.text.size());
    clip.contentHash = clip.uuid.text();
    // Keyed by the identity the store returns, which is the one the results carry.
    byUuid.emplace(store->save({clip, {}}).uuid, &entry);
  }
  const SearchCalendar calendar{"UTC", "en_US"};
  // The engine, the ranker and the parser share one fixed clock. With different times the age of a
  // clip could count differently on the two sides of the comparison.
  const auto clock = [] { return Date::fromSecondsSince1970(now); };
  TabrelSearchEngine engine(store, 100'000, calendar, clock);
  const std::vector<SearchResult> results = engine.search({"kumquat", 10}).results;

  // The ranking of the whole entries, as the store gives them by identity.
  const SearchRanker ranker{clock(), calendar};
  const PreparedSearchQuery query = ranker.prepare(SearchQueryParser{calendar, clock}.parse("kumquat"));
  std::vector<ScoredSearchCandidate> scored;
  // The map gives its entries in no set order; sortedResults alone makes the order that is
  // compared. A clip that does not match would give no score, and all four texts hold the word.
  for (const auto& [uuid, entry] : byUuid) {
    auto candidate = ranker.score(store->clip(uuid)->clip, query);
    ASSERT_TRUE(candidate.has_value()) << entry->name;
    scored.push_back(std::move(*candidate));
  }
  const std::vector<SearchResult> expected = SearchRanker::sortedResults(std::move(scored), 10);
  ASSERT_EQ(results.size(), expected.size());
  // Read before the loop starts to pin clips, so these rows show the entries as the search met
  // them.
  const std::vector<Clip> listed = store->recent(10);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const SearchResult& result = results[i];
    const Stored& entry = *byUuid.at(result.clip.uuid);
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(result.clip.uuid, expected[i].clip.uuid);
    EXPECT_EQ(result.rank, expected[i].rank);
    EXPECT_EQ(result.matchedRanges, expected[i].matchedRanges);

    const Clip whole = store->clip(result.clip.uuid)->clip;
    ASSERT_EQ(whole.fullText, entry.text) << "the store gives the whole text by identity";
    const auto listedClip =
        std::find_if(listed.begin(), listed.end(), [&](const Clip& clip) { return clip.uuid == result.clip.uuid; });
    ASSERT_NE(listedClip, listed.end());
    // Starts as the whole entry and is changed only where a found clip may differ. The comparison
    // at the end then covers the remaining fields too.
    Clip carried = whole;
    // A text of exactly the limit still counts as carried whole.
    if (entry.text.size() <= listedTextHeadBytes) {
      // Carried whole, as the list carries it.
    } else if (entry.kind == ClipKind::richText) {
      carried = *listedClip;  // its rows convert more of the markup than a plain text shows
    } else {
      // A long plain text is cut at the limit for found texts, while the record of its full size
      // is the one from the list.
      carried.fullText = std::string(text::prefixBytes(entry.text, foundTextHeadBytes));
      carried.wholeText = listedClip->wholeText;
      ASSERT_TRUE(carried.wholeText.has_value());
      EXPECT_EQ(carried.wholeText->bytes, static_cast<std::int64_t>(entry.text.size()));
      const auto breaks = std::count(entry.text.begin(), entry.text.end(), '\n');
      // Line breaks are counted, plus one for a last line without a break: "a\nb" has one break
      // and two lines, "a\nb\n" has two breaks and also two lines.
      EXPECT_EQ(carried.wholeText->lines, breaks + (entry.text.back() == '\n' ? 0 : 1));
    }
    EXPECT_EQ(result.clip, carried);

    // Changed where it was found and written back, the entry keeps its text.
    Clip pinned = result.clip;
    pinned.isPinned = true;
    // For a long entry this hands the store a clip holding only the start of its text. The checks
    // below want the pin to be stored and the text to stay whole.
    store->update(pinned);
    const Clip after = store->clip(result.clip.uuid)->clip;
    EXPECT_TRUE(after.isPinned);
    EXPECT_EQ(after.fullText, entry.text);
  }
}

}  // namespace
}  // namespace pellary
