// Queries of symbols the full-text index drops (emoji, "c++", arrows) still
// find the entries holding them, in the ranker and through the store.
#include <gtest/gtest.h>

#include "core/search/search_engine.h"
#include "core/search/search_ranker.h"
#include "core/store/database/database_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

constexpr double now = 1'720'000'000;
constexpr int historySize = 2500;  // the emoji entry is older than the newest 2,000

using Strings = std::vector<std::string>;

// Asks the ranker alone, without a store or index, so a result shows the matching rules and not
// how candidates are found. No value means that the clip does not match at all.
std::optional<SearchMatchQuality> quality(const std::string& query, const std::string& preview) {
  const SearchCalendar calendar{"UTC", "en_US"};
  Clip clip;
  clip.previewText = preview;
  return SearchRanker{Date::fromSecondsSince1970(now), calendar}.matchQuality(
      clip, SearchQueryParser{calendar, [] { return Date::fromSecondsSince1970(now); }}.parse(query));
}

TEST(SymbolQueryTest, ATermThatIsNotOneWordMatchesAsAPieceOfTheText) {
  // A query takes the quality of its weakest term: in "🎉 partx" the symbol is exact but the word
  // is only near "party", so the whole is fuzzy, and in "🎉 dinner" one failing term rejects the
  // clip. "🎉🎉" must stand in the text as one piece, so a single emoji does not satisfy it. "part"
  // is a plain word and rates as a prefix, although it is also a piece of the text.
  const struct {
    const char* query;
    const char* preview;
    std::optional<SearchMatchQuality> expected;
  } cases[] = {
      {"🎉", "party 🎉 tonight", SearchMatchQuality::exact},
      {"🎉", "party tonight", std::nullopt},
      {"🎉🎉", "party 🎉 tonight", std::nullopt},
      {"C++", "learn c++ today", SearchMatchQuality::exact},
      {"c++", "learn c today", std::nullopt},
      {"→", "a → b", SearchMatchQuality::exact},
      {"e-mail", "send the E-Mail", SearchMatchQuality::exact},
      {"🎉 party", "party 🎉 tonight", SearchMatchQuality::exact},
      {"🎉 partx", "party 🎉 tonight", SearchMatchQuality::fuzzy},
      {"🎉 dinner", "party 🎉 tonight", std::nullopt},
      // Words keep their own rules.
      {"part", "party 🎉 tonight", SearchMatchQuality::prefix},
  };
  for (const auto& c : cases) EXPECT_EQ(quality(c.query, c.preview), c.expected) << c.query << " in " << c.preview;
}

class SymbolQueryStoreTest : public ::testing::Test {
 protected:
  // The clips go in through the store's own save, oldest first. The two with symbols sit at
  // opposite ends: "party 🎉 tonight" has 2,499 newer clips, and "release ✅ done" is the newest of
  // all.
  static void SetUpTestSuite() {
    directory_ = new testing::TemporaryDirectory();
    store_ = std::make_shared<DatabaseClipStore>(directory_->path() / "tabrel.sqlite", directory_->path() / "blobs",
                                                 Bytes(32, 0x11), Bytes(32, 0x33));
    for (int age = historySize; age > 0; --age) {
      std::string preview = "note number " + std::to_string(age);
      if (age == historySize) preview = "party 🎉 tonight";
      if (age == 1) preview = "release ✅ done";
      Clip clip;
      clip.uuid = Uuid::random();
      clip.createdAt = Date::fromSecondsSince1970(now - age * 60.0);
      clip.modifiedAt = clip.createdAt;
      clip.previewText = preview;
      clip.contentHash = clip.uuid.text();
      store_->save({clip, {}});
    }
  }
  // The store is released before the directory that holds its database and blobs.
  static void TearDownTestSuite() {
    store_.reset();
    delete directory_;
  }

  // The fixed clock matches the one the clip dates are counted from, and every clip saved above
  // has the preview text that is dereferenced here.
  static Strings search(const std::string& query) {
    TabrelSearchEngine engine(store_, 100'000, SearchCalendar{"UTC", "en_US"},
                              [] { return Date::fromSecondsSince1970(now); });
    Strings previews;
    for (const auto& result : engine.search({query, 200}).results) previews.push_back(*result.clip.previewText);
    return previews;
  }

  static inline testing::TemporaryDirectory* directory_ = nullptr;
  static inline std::shared_ptr<DatabaseClipStore> store_;
};

TEST_F(SymbolQueryStoreTest, AnEmojiQueryFindsTheEntriesHoldingItAcrossTheHistory) {
  EXPECT_EQ(search("🎉"), Strings{"party 🎉 tonight"});
  // Quoting the symbol must not change the outcome.
  EXPECT_EQ(search("\"🎉\""), Strings{"party 🎉 tonight"});
  EXPECT_EQ(search("✅"), Strings{"release ✅ done"});
  // The symbol is joined by an incomplete word, so both kinds of term have to agree on the same
  // clip.
  EXPECT_EQ(search("✅ releas"), Strings{"release ✅ done"});
  // Each term occurs in the history, but in different clips, so together they find nothing.
  EXPECT_EQ(search("🎉 release"), Strings{});
  EXPECT_EQ(search("🚀"), Strings{});
}

}  // namespace
}  // namespace pellary
