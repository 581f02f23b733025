/*
 * Checks full-text search and the recent list of the clip store against five small clips saved
 * once for the suite. The tests call the store directly and compare the previews, and with them
 * the order, of what comes back. They share one store and the list of clips as saved, so a test
 * that changes a clip has to put it back before it ends. Expressions go to FTS5 as written, and
 * its syntax errors are expected to come back as exceptions.
 */
#include <gtest/gtest.h>

#include "core/store/database/database_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

Clip makeClip(const std::string& preview, double createdAt, std::optional<std::string> appName = std::nullopt) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::fromSecondsSince1970(createdAt);
  clip.modifiedAt = clip.createdAt;
  clip.previewText = preview;
  clip.fullText = preview;
  clip.sourceAppName = std::move(appName);
  clip.byteSize = static_cast<std::int64_t>(preview.size());
  // A hash of its own for each clip keeps save from taking two of them for the same content and
  // merging them.
  clip.contentHash = clip.uuid.text();
  return clip;
}

// One keyed store for the suite: each keyed open costs a key stretching.
class DatabaseClipStoreSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new testing::TemporaryDirectory();
    store_ = new DatabaseClipStore(directory_->path() / "tabrel.sqlite", directory_->path() / "blobs", Bytes(32, 0x11),
                                   Bytes(32, 0x33));
    // Saved out of time order: by creation the alphas run two, three, one, so sorting by row
    // number would not pass for newest first.
    for (const auto& [preview, createdAt, app] :
         std::vector<std::tuple<std::string, double, std::optional<std::string>>>{
             {"alpha one", 100, std::nullopt},
             {"alpha two", 300, std::nullopt},
             {"beta", 400, "Alphabet Editor"},
             {"gamma", 500, std::nullopt},
             {"alpha three", 200, std::nullopt},
         }) {
      saved_.push_back(store_->save({makeClip(preview, createdAt, app), {}}));
    }
  }
  // The store goes before the directory that holds its open files.
  static void TearDownTestSuite() {
    delete store_;
    delete directory_;
  }

  static std::vector<std::string> previews(const std::vector<Clip>& clips) {
    std::vector<std::string> out;
    for (const auto& clip : clips) out.push_back(clip.previewText.value_or(""));
    return out;
  }

  static inline testing::TemporaryDirectory* directory_ = nullptr;
  static inline DatabaseClipStore* store_ = nullptr;
  static inline std::vector<Clip> saved_;
};

TEST_F(DatabaseClipStoreSearchTest, ReturnsCompleteClipsBestMatchFirstThenNewest) {
  const auto found = store_->searchFTS("\"alpha\"", 1000);
  // Equal ranks: newest first.
  EXPECT_EQ(previews(found), (std::vector<std::string>{"alpha two", "alpha three", "alpha one"}));
  EXPECT_EQ(found[0], saved_[1]);

  // The application's name is indexed too; a prefix reaches it.
  EXPECT_EQ(previews(store_->searchFTS("\"alpha\"*", 1000)).size(), 4u);
  // Both terms must match, and letter case does not count; "beta" qualifies through its
  // application name alone.
  EXPECT_EQ(previews(store_->searchFTS("\"ALPHA\"* \"editor\"", 1000)), std::vector<std::string>{"beta"});
  EXPECT_EQ(store_->searchFTS("\"alpha\"", 2).size(), 2u);
}

TEST_F(DatabaseClipStoreSearchTest, EmptyTextOrLimitGivesNothing) {
  EXPECT_TRUE(store_->searchFTS("", 1000).empty());
  EXPECT_TRUE(store_->searchFTS("\"alpha\"", 0).empty());
  EXPECT_TRUE(store_->searchFTS("\"alpha\"", -1).empty());
  // Blanks are not trimmed away but handed to FTS5, which refuses them.
  EXPECT_THROW(store_->searchFTS("   ", 1000), DatabaseError);
}

TEST_F(DatabaseClipStoreSearchTest, RecentListsPinnedClipsFirstThenNewest) {
  Clip pinned = saved_[0];  // the oldest
  pinned.isPinned = true;
  store_->update(pinned);
  // The pinned clip leads although it was created at 100; gamma at 500 and beta at 400 fill the
  // other two places.
  EXPECT_EQ(previews(store_->recent(3)), (std::vector<std::string>{"alpha one", "gamma", "beta"}));
  EXPECT_EQ(store_->recent(100).size(), saved_.size());
  EXPECT_TRUE(store_->recent(0).empty());
  // The suite shares the store, so the pin has to come off again.
  pinned.isPinned = false;
  store_->update(pinned);
}

TEST_F(DatabaseClipStoreSearchTest, AnExpressionFts5CannotParseFailsWithTheEnginesError) {
  EXPECT_THROW(store_->searchFTS("alpha AND (", 1000), DatabaseError);
  EXPECT_THROW(store_->searchFTS("\"alpha", 1000), DatabaseError);
}

}  // namespace
}  // namespace pellary
