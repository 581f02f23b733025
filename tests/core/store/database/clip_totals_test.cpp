// The clips' count and byte total per pin state, which retention reads at
// every sweep instead of walking the whole history: kept in step by every
// change, and filled when an older database is opened.
#include <gtest/gtest.h>

#include "core/store/retention/retention_engine.h"
#include "tests/core/store/database/shared_clip_store.h"

namespace pellary {
namespace {

using testing::makeClip;

// Comparable and printable, so that a failed EXPECT_EQ shows both sets of numbers. The zero
// defaults make a bare `Totals{}` the state expected of an emptied store.
struct Totals {
  std::int64_t unpinned = 0;
  std::int64_t pinned = 0;
  std::int64_t bytes = 0;
  bool operator==(const Totals&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Totals& t) {
  return out << t.unpinned << " unpinned, " << t.pinned << " pinned, " << t.bytes << " bytes";
}

class ClipTotalsTest : public testing::SharedClipStoreTest {
 protected:
  // What retention is told.
  static Totals told() {
    Totals totals;
    // The callback fills the local through its reference capture before the query returns.
    store_->queryRetention([&](TabrelRetentionQueries& queries) {
      totals.unpinned = queries.entryCount(nullptr, false);
      totals.pinned = queries.entryCount(nullptr, true);
      totals.bytes = queries.byteTotal();
      // Without a pin state both kinds are counted, so this figure must equal the sum of the two
      // separate ones.
      EXPECT_EQ(queries.entryCount(nullptr, std::nullopt), totals.unpinned + totals.pinned);
    });
    return totals;
  }

  // What the clips themselves hold.
  static Totals counted() {
    // Recounts from the rows, independently of the kept totals. SUM over no rows is NULL in SQL,
    // so COALESCE turns it into 0 before the optional is dereferenced.
    return inspector_->read([](DatabaseConnection& c) {
      return Totals{*c.fetchInt64("SELECT COUNT(*) FROM clips WHERE is_pinned = 0"),
                    *c.fetchInt64("SELECT COUNT(*) FROM clips WHERE is_pinned = 1"),
                    *c.fetchInt64("SELECT COALESCE(SUM(byte_size), 0) FROM clips")};
    });
  }

  static Clip saved(const std::string& hash, std::int64_t byteSize, bool pinned = false) {
    Clip clip = makeClip(hash);
    clip.byteSize = byteSize;
    clip.isPinned = pinned;
    return store_->save({clip, {}});
  }
};

TEST_F(ClipTotalsTest, EveryChangeKeepsTheTotalsInStep) {
  Clip first = saved("first", 100);
  Clip second = saved("second", 250, true);
  Clip third = saved("third", 40);
  EXPECT_EQ(told(), (Totals{2, 1, 390}));

  // Pinning moves one clip from one count to the other and leaves the 390 bytes alone.
  first.isPinned = true;
  store_->update(first);
  EXPECT_EQ(told(), (Totals{1, 2, 390}));

  // Written past the store, so the database itself has to follow the change. Only the third clip
  // is still unpinned: 390 - 40 + 1000 = 1350.
  inspector_->write([](DatabaseConnection& c) { c.execute("UPDATE clips SET byte_size = 1000 WHERE is_pinned = 0"); });
  EXPECT_EQ(told(), (Totals{1, 2, 1350}));

  // Takes the second clip's 250 bytes off, 1350 - 250 = 1100; the next deletion takes the third's
  // 1000 and leaves the first's 100.
  store_->deleteClip(second.uuid, false);
  EXPECT_EQ(told(), (Totals{1, 1, 1100}));
  store_->deleteAllUnpinned(false);
  EXPECT_EQ(told(), (Totals{0, 1, 100}));
  EXPECT_EQ(told(), counted());
  store_->deleteEntireTabrel(false);
  EXPECT_EQ(told(), (Totals{}));
  (void)third;
}

TEST_F(ClipTotalsTest, OpeningADatabaseWithoutTotalsCountsItsClips) {
  saved("kept", 70);
  saved("pinned", 30, true);
  // Takes the file back to a state with clips but neither totals nor the triggers that maintain
  // them.
  inspector_->write([](DatabaseConnection& c) {
    for (auto name : {"clip_totals_insert", "clip_totals_delete", "clip_totals_update"})
      c.execute(std::string("DROP TRIGGER ") + name);
    c.execute("DROP TABLE clip_totals");
    c.execute("DROP TABLE schema_additions");  // made before additions were numbered
  });
  // Opening the same file again has to bring the totals back from the two clips already in it.
  store_ = std::make_shared<DatabaseClipStore>(databasePath(), blobPath(), testing::databaseKey, testing::blobKey);
  EXPECT_EQ(told(), (Totals{1, 1, 100}));
  // A save after the reopening shows that the triggers are back too, not just a one-time count.
  saved("later", 5);
  EXPECT_EQ(told(), counted());
}

TEST_F(ClipTotalsTest, AByteTotalPastTheIntegerRangeSaturatesAndComesBackExact) {
  // The first two sizes alone add up to more than 64 bits can hold. counted() is not asked until
  // the huge clip is gone, because SQLite's SUM fails on integer overflow.
  const Clip huge = saved("huge", std::numeric_limits<std::int64_t>::max() - 10);
  saved("also huge", std::numeric_limits<std::int64_t>::max() / 2, true);
  saved("more", 101);
  EXPECT_EQ(told().bytes, std::numeric_limits<std::int64_t>::max());
  // Subtracting from the saturated total would give max - (max - 10) = 10, so an exact result
  // needs a fresh sum of the remaining clips.
  store_->deleteClip(huge.uuid, false);
  EXPECT_EQ(told(), counted());
  EXPECT_EQ(told().bytes, std::numeric_limits<std::int64_t>::max() / 2 + 101);
}

}  // namespace
}  // namespace pellary
