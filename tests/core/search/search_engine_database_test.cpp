// The engine over the encrypted clip store, end to end.
#include <gtest/gtest.h>

#include "core/search/database_search_candidate_source.h"
#include "core/search/search_engine.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

constexpr double now = 1'720'000'000;
constexpr double day = 86'400;

class SearchEngineDatabaseTest : public ::testing::Test {
 protected:
  // One keyed store for the suite: each keyed open costs a key stretching.
  static void SetUpTestSuite() {
    directory_ = new testing::TemporaryDirectory();
    store_ = std::make_shared<DatabaseClipStore>(directory_->path() / "tabrel.sqlite", directory_->path() / "blobs",
                                                 Bytes(32, 0x11), Bytes(32, 0x33));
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
      clip.contentHash = clip.uuid.text();
      store_->save({clip, {}});
    }
  }
  static void TearDownTestSuite() {
    store_.reset();
    delete directory_;
  }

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
  EXPECT_EQ(hits.size(), 3u);
  EXPECT_EQ(source.recentCandidates(2), store_->recent(2));
  EXPECT_EQ(*source.recentCandidates(1).at(0).previewText, "shopping list");
}

TEST_F(SearchEngineDatabaseTest, SearchesFilterAndRankStoredClips) {
  EXPECT_EQ(search("report"), (Strings{"Quarterly report draft", "report on the café", "the final report"}));
  // Too few full-text hits: a typo still finds entries among the recent ones.
  EXPECT_EQ(search("reprt"), (Strings{"Quarterly report draft", "report on the café", "the final report"}));
  EXPECT_EQ(search("\"meeting plan\" app:textedit"), Strings{"meeting plan for Monday"});
  EXPECT_EQ(search("CAFE"), Strings{"report on the café"});
  EXPECT_EQ(search("is:pinned"), Strings{"shopping list"});
  EXPECT_EQ(search("").front(), "shopping list");
  EXPECT_TRUE(search("\"NEAR(\" OR *").empty());
}

}  // namespace
}  // namespace pellary
