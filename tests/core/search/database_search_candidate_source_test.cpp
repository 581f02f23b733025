// Bounded candidate fetches over the encrypted store: filters, full-text
// windows and the fuzzy fallback still find what ranking every clip finds.
#include "core/search/database_search_candidate_source.h"

#include <gtest/gtest.h>

#include "core/search/search_engine.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

constexpr double now = 1'720'000'000;
constexpr double minute = 60;
// The smallest fallback limit: full-text windows of 200 clips.
constexpr std::int64_t fallbackLimit = 200;
constexpr int crowd = 260;  // more newer matches than one window holds

struct Stored {
  std::string preview;
  double age;  // seconds before now
  ClipKind kind = ClipKind::text;
  bool pinned = false;
  std::string app = "TextEdit";
};

class DatabaseSearchCandidateSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new testing::TemporaryDirectory();
    store_ = std::make_shared<DatabaseClipStore>(directory_->path() / "tabrel.sqlite", directory_->path() / "blobs",
                                                 Bytes(32, 0x11), Bytes(32, 0x33));
    // Oldest first, so the row numbers follow the creation dates.
    std::vector<Stored> clips = {
        {"zebrafish notes", 900 * minute},
        {"report link", 800 * minute, ClipKind::url},
        {"report from chat", 790 * minute, ClipKind::text, false, "Chat"},
        {"unsourced memo", 785 * minute, ClipKind::text, false, ""},
        {"old pinned report", 780 * minute, ClipKind::text, true},
        {"report exactly", 700 * minute},
        {"renewed report", 650 * minute},
    };
    for (int i = 0; i < crowd; ++i) clips.push_back({"reporting " + std::to_string(i), (crowd - i) * 1.0});
    for (const auto& stored : clips) save(stored);
  }
  static void TearDownTestSuite() {
    store_.reset();
    delete directory_;
  }

  static Clip save(const Stored& stored) {
    Clip clip;
    clip.uuid = Uuid::random();
    clip.createdAt = Date::fromSecondsSince1970(now - stored.age);
    clip.modifiedAt = clip.createdAt;
    clip.previewText = stored.preview;
    clip.fullText = stored.preview + " in full";
    clip.kind = stored.kind;
    clip.isPinned = stored.pinned;
    // An empty name: the app was not known.
    if (!stored.app.empty()) {
      clip.sourceAppName = stored.app;
      clip.sourceBundleID = "org.example." + stored.app;
    }
    clip.contentHash = "hash of " + stored.preview;
    return store_->save({clip, {}});
  }

  static std::vector<std::string> search(const std::string& query, std::int64_t limit = 200) {
    TabrelSearchEngine engine(store_, fallbackLimit, SearchCalendar{"UTC", "en_US"},
                              [] { return Date::fromSecondsSince1970(now); });
    std::vector<std::string> previews;
    for (const auto& result : engine.search({query, limit}).results) previews.push_back(*result.clip.previewText);
    return previews;
  }

  static inline testing::TemporaryDirectory* directory_ = nullptr;
  static inline std::shared_ptr<DatabaseClipStore> store_;
};

using Strings = std::vector<std::string>;

TEST_F(DatabaseSearchCandidateSourceTest, FiltersCombineWithTextBeyondTheNewestMatches) {
  EXPECT_EQ(search("report type:url"), Strings{"report link"});
  EXPECT_EQ(search("report app:chat"), Strings{"report from chat"});
  EXPECT_EQ(search("report is:pinned"), Strings{"old pinned report"});
  EXPECT_EQ(search("link type:text"), Strings{});
  EXPECT_EQ(search("report app:nothing-like-it"), Strings{});
  // Dates narrow the filter's own subset as well.
  EXPECT_EQ(search("report app:chat before:2024-7-4"), Strings{"report from chat"});
  EXPECT_EQ(search("report app:chat after:2024-7-4"), Strings{});
  EXPECT_EQ(search("report type:url after:2024-7-1 before:2024-7-4"), Strings{"report link"});
}

TEST_F(DatabaseSearchCandidateSourceTest, ATermOnlyAnOldClipHoldsIsFound) {
  EXPECT_EQ(search("zebrafish"), Strings{"zebrafish notes"});
  EXPECT_EQ(search("zebra"), Strings{"zebrafish notes"});
}

TEST_F(DatabaseSearchCandidateSourceTest, ExactTokensOutrankNewerPrefixMatches) {
  // Two hundred newer clips hold "reporting": the exact matches still come first.
  const auto found = search("report", 5);
  ASSERT_EQ(found.size(), 5u);
  for (const auto& preview : found) EXPECT_EQ(preview.find("reporting"), std::string::npos) << preview;
}

TEST_F(DatabaseSearchCandidateSourceTest, FiltersWithoutTextPutAnOldPinnedClipFirst) {
  EXPECT_EQ(search("", 3).front(), "old pinned report");
  EXPECT_EQ(search("is:pinned"), Strings{"old pinned report"});
  EXPECT_EQ(search("type:url"), Strings{"report link"});
  EXPECT_EQ(search("app:chat"), Strings{"report from chat"});
  // An entry whose app was not known is found by what its row says.
  EXPECT_EQ(search("app:unknown"), Strings{"unsourced memo"});
  EXPECT_EQ(search("memo app:Unknown"), Strings{"unsourced memo"});
  const auto text = search("type:text app:textedit", 20);
  EXPECT_EQ(text.size(), 20u);
  EXPECT_EQ(text.front(), "old pinned report");
}

TEST_F(DatabaseSearchCandidateSourceTest, AFuzzyFallbackReachesTheWholeHistory) {
  EXPECT_EQ(search("reportinq 259", 1), Strings{"reporting 259"});
  // Misspelt, so no full-text match: the fallback's text test under each walk.
  EXPECT_EQ(search("reportinq 259 type:text", 1), Strings{"reporting 259"});
  EXPECT_EQ(search("repot linc type:url"), Strings{"report link"});
  EXPECT_EQ(search("pinnd is:pinned"), Strings{"old pinned report"});
  EXPECT_EQ(search("repot fromm app:chat"), Strings{"report from chat"});
  EXPECT_EQ(search("repot linc type:text"), Strings{});
  // Older than the newest 200 unpinned clips: found through the history's word list.
  EXPECT_EQ(search("zebrafsh"), Strings{"zebrafish notes"});
}

TEST_F(DatabaseSearchCandidateSourceTest, TheTextTestedWindowReadsOnlyRowsThatPass) {
  std::vector<std::string> tested;
  const auto passed = store_->filteredCandidates(
      ClipCandidateFilter{}, 3, [&](std::optional<std::string_view> preview, std::optional<std::string_view> app) {
        EXPECT_EQ(app, "TextEdit");
        tested.emplace_back(preview.value_or("(none)"));
        return preview && preview->ends_with("8");
      });
  // The pinned clip, then the three newest unpinned ones.
  EXPECT_EQ(tested, (Strings{"old pinned report", "reporting 259", "reporting 258", "reporting 257"}));
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(passed[0].previewText, "reporting 258");
  EXPECT_EQ(passed[0].kind, ClipKind::text);
  EXPECT_TRUE(passed[0].id.has_value());
}

TEST_F(DatabaseSearchCandidateSourceTest, AClipCopiedAgainRanksAsNew) {
  Stored renewed{"renewed report", 0};
  const Clip bumped = save(renewed);  // same content: the old row with a new date
  EXPECT_EQ(bumped.useCount, 1);
  EXPECT_EQ(search("report", 1), Strings{"renewed report"});
}

TEST_F(DatabaseSearchCandidateSourceTest, ResultsCarryWholeClips) {
  TabrelSearchEngine engine(store_, fallbackLimit, SearchCalendar{"UTC", "en_US"},
                            [] { return Date::fromSecondsSince1970(now); });
  const auto results = engine.search({"zebrafish", 10}).results;
  ASSERT_EQ(results.size(), 1u);
  const auto stored = store_->clip(results[0].clip.uuid);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(results[0].clip, stored->clip);
  EXPECT_EQ(results[0].clip.fullText, "zebrafish notes in full");
}

TEST_F(DatabaseSearchCandidateSourceTest, SourcePairsComeFromTheIndex) {
  const auto pairs = store_->sourceApplicationPairs();
  EXPECT_EQ(pairs,
            (std::vector<ClipSourceApplication>{
                {std::nullopt, std::nullopt}, {"org.example.Chat", "Chat"}, {"org.example.TextEdit", "TextEdit"}}));
}

}  // namespace
}  // namespace pellary
