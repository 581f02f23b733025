// Retention over the store's narrow statements: the same decisions as the
// plan over every whole entry, without reading whole rows.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "core/foundation/enum_traits.h"
#include "core/store/retention/retention_engine.h"
#include "tests/core/store/database/shared_clip_store.h"

namespace pellary {
namespace {

using testing::makeClip;

// Date arithmetic and rule lifetimes are in seconds here, so the ages and lifetimes below are
// written as multiples of this.
constexpr double day = 86'400;
constexpr double tombstoneLifetime = 90 * day;
// A constant instant instead of the clock, so that ages and expiries come out the same in each
// run. Whole seconds of this size are exact in a double, which lets a clip sit exactly on a
// lifetime's boundary.
const Date now = Date::fromSecondsSince1970(1'700'000'000);

// The store as an inventory that cannot answer narrow questions: the
// engine then plans over every whole entry, as it always did.
class WholeHistory final : public TabrelRetentionInventory {
 public:
  explicit WholeHistory(std::shared_ptr<DatabaseClipStore> store) : store_(std::move(store)) {}
  std::vector<Clip> clipsForRetention() override { return store_->clipsForRetention(); }

 private:
  std::shared_ptr<DatabaseClipStore> store_;
};

// The store as an inventory that refuses to hand out whole entries.
class NarrowOnly final : public TabrelRetentionInventory {
 public:
  explicit NarrowOnly(std::shared_ptr<DatabaseClipStore> store) : store_(std::move(store)) {}
  // Turns a fall-back to whole entries into a failing test; otherwise it would pass unnoticed,
  // because the decisions would be the same.
  std::vector<Clip> clipsForRetention() override { throw std::logic_error("whole entries were read"); }
  // Hands both the plan and the store's own answer through unchanged, so the engine meets the real
  // narrow statements.
  bool queryRetention(const std::function<void(TabrelRetentionQueries&)>& plan) override {
    return store_->queryRetention(plan);
  }

 private:
  std::shared_ptr<DatabaseClipStore> store_;
};

// The braces fill RetentionRule by position, so these values have to stay in the order of its
// members. A ttl or count of nullopt leaves the rule without that limit.
RetentionRule rule(RetentionScope scope, std::optional<std::string> key, std::optional<double> ttl,
                   std::optional<std::int64_t> maxCount, std::optional<std::int64_t> id = std::nullopt) {
  return {id, scope, std::move(key), RetentionAction::store, ttl, maxCount, true};
}

class DatabaseClipStoreRetentionTest : public testing::SharedClipStoreTest {
 protected:
  // The inventory decides only how the history is read. Deletions go to the shared store_
  // whichever one is given, so engines over different inventories can be compared on the same
  // rows.
  TabrelRetentionEngine engine(std::shared_ptr<TabrelRetentionInventory> inventory,
                               std::optional<std::int64_t> maximumStorageBytes) {
    return TabrelRetentionEngine(std::move(inventory), store_, {maximumStorageBytes, tombstoneLifetime});
  }

  // Clips straight into the file in one transaction.
  static void insert(const std::vector<Clip>& clips) {
    inspector_->write([&](DatabaseConnection& c) {
      for (const Clip& clip : clips) {
        // Written directly rather than through save, so a test can place any mix of pins, expiries
        // and sources. modified_at repeats createdAt, and columns not named here, such as
        // full_text, take the table's defaults. A stored row can therefore differ from the Clip it
        // came from, so a test comparing whole clips has to read them back first.
        c.execute(
            "INSERT INTO clips (uuid, created_at, modified_at, source_bundle_id, kind, category, preview_text, "
            "byte_size, content_hash, is_pinned, expires_at, ttl_source, sync_excluded) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {clip.uuid.text(), clip.createdAt.secondsSince1970, clip.createdAt.secondsSince1970, clip.sourceBundleID,
             std::string(rawValue(clip.kind)),
             clip.category ? DatabaseValue(std::string(rawValue(*clip.category))) : DatabaseValue(), clip.previewText,
             clip.byteSize, clip.contentHash, clip.isPinned,
             clip.expiresAt ? DatabaseValue(clip.expiresAt->secondsSince1970) : DatabaseValue(),
             clip.ttlSource ? DatabaseValue(std::string(rawValue(*clip.ttlSource))) : DatabaseValue(),
             clip.syncExcluded});
      }
    });
  }

  // The name becomes the content hash, by which the tests tell clips apart. The age counts back
  // from now: aged("old", 10 * day) is created at 1,700,000,000 - 864,000 = 1,699,136,000.
  static Clip aged(const std::string& name, double age, ClipKind kind = ClipKind::text, std::int64_t byteSize = 10) {
    Clip clip = makeClip(name, (now - age).secondsSince1970);
    clip.kind = kind;
    clip.byteSize = byteSize;
    return clip;
  }
};

TEST_F(DatabaseClipStoreRetentionTest, ExpiredOverCountAndOverSizeClipsAreReapedWithoutReadingWholeRows) {
  auto pinned = [](Clip clip) {
    clip.isPinned = true;
    return clip;
  };
  // Sets both the source and the date, since a manual lifetime needs the two together. A negative
  // expiresIn puts the expiry before now, so -1 ran out a second ago.
  auto manual = [](Clip clip, double expiresIn) {
    clip.ttlSource = TTLSource::manual;
    clip.expiresAt = now + expiresIn;
    return clip;
  };
  struct Case {
    const char* name;
    std::vector<Clip> clips;
    std::vector<RetentionRule> rules;
    std::optional<std::int64_t> maximumStorageBytes;
    std::set<std::string> reaped;  // by content hash
  };
  // In the count case four clips meet a limit of 2: the pinned c takes one place and d, the
  // newest, the other, so a and b go. In the storage case 600 + 500 + 300 = 1,400 bytes exceed
  // 1,000; removing the oldest leaves 800, so the 500 stays. In the manual case the global rule
  // has no lifetime, so the 30-day-old plain clip stays and only the clip whose own expiry has
  // passed goes.
  for (const auto& [name, clips, rules, maximumStorageBytes, reaped] : std::vector<Case>{
           {"expired under the global lifetime",
            {aged("old", 10 * day), aged("new", day), pinned(aged("pinned-old", 10 * day))},
            {rule(RetentionScope::global, std::nullopt, 5 * day, std::nullopt)},
            std::nullopt,
            {"old"}},
           {"expired by a manual lifetime, not by the rule",
            {manual(aged("ran-out", 0), -1), manual(aged("still-running", 30 * day), day), aged("plain", 30 * day)},
            {rule(RetentionScope::global, std::nullopt, std::nullopt, std::nullopt)},
            std::nullopt,
            {"ran-out"}},
           {"over a kind's count",
            {aged("image-1", 3 * day, ClipKind::image), aged("image-2", 2 * day, ClipKind::image),
             aged("image-3", day, ClipKind::image), aged("text", 4 * day)},
            {rule(RetentionScope::kind, "image", std::nullopt, 2)},
            std::nullopt,
            {"image-1"}},
           {"over the global count, pinned clips taking places",
            {aged("a", 4 * day), aged("b", 3 * day), pinned(aged("c", 2 * day)), aged("d", day)},
            {rule(RetentionScope::global, std::nullopt, std::nullopt, 2)},
            std::nullopt,
            {"a", "b"}},
           {"over the storage limit",
            {aged("600", 3 * day, ClipKind::text, 600), aged("500", 2 * day, ClipKind::text, 500),
             pinned(aged("300", day, ClipKind::text, 300))},
            {},
            1'000,
            {"600"}},
       }) {
    // The row count at the end expects this case's clips and no others, so the fixture has to be
    // set up again before each insert, not just once for the test.
    SetUp();
    insert(clips);
    std::map<Uuid, std::string> names;
    // The engine reports uuids while the cases name content hashes; this map leads from one to the
    // other.
    for (const Clip& clip : clips) names[clip.uuid] = clip.contentHash;

    auto result = engine(std::make_shared<NarrowOnly>(store_), maximumStorageBytes).reap(rules, now);
    std::set<std::string> deleted;
    for (const Uuid& uuid : result.deletedUUIDs) deleted.insert(names[uuid]);
    EXPECT_EQ(deleted, reaped) << name;
    // Checks the table as well as the report: a uuid listed as deleted whose row is still there
    // would show up here. The subtraction holds because each reaped name is one of the case's
    // clips.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clips"), static_cast<std::int64_t>(clips.size() - reaped.size())) << name;
  }
}

TEST_F(DatabaseClipStoreRetentionTest, APreviewListsWholeClipsInPlanningOrder) {
  Clip expired = aged("expired", 10 * day);
  Clip overCount = aged("over-count", 2 * day, ClipKind::image);
  insert({expired, overCount, aged("kept", day, ClipKind::image)});
  // The count rule stands first in the list, yet the expired clip comes first in the expected
  // preview. One image is allowed, so the two-day-old one gives way to the one-day-old; the
  // ten-day-old text is past the five-day lifetime.
  const std::vector<RetentionRule> rules{rule(RetentionScope::kind, "image", std::nullopt, 1),
                                         rule(RetentionScope::global, std::nullopt, 5 * day, std::nullopt)};

  auto preview = engine(std::make_shared<NarrowOnly>(store_), std::nullopt).preview(rules, now);
  // Read after the preview, so the size of 3 also shows that previewing deleted nothing. The
  // expectation takes its clips from here because stored rows carry ids that the clips built above
  // lack.
  const std::vector<Clip> stored = store_->clipsForRetention();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(preview,
            (RetentionPreview{
                3, {{stored[0], RetentionRemovalReason::expired}, {stored[1], RetentionRemovalReason::countLimit}}}));
}

// Random histories and rule lists, with ties in creation time, claimed and
// unclaimed keys, pins, manual lifetimes and sizes that overflow a sum:
// the narrow plan equals the plan over every whole entry.
TEST_F(DatabaseClipStoreRetentionTest, NarrowPlansEqualPlansOverEveryWholeEntry) {
  // A constant seed makes the same build repeat the same rounds, so the round number in a failure
  // message is enough to find the case again.
  std::mt19937_64 random(20'241'216);
  // Gives 0 to count - 1, so count must be above zero. chance(30) below is true for the draws 0 to
  // 29.
  auto pick = [&](int count) { return static_cast<int>(random() % static_cast<std::uint64_t>(count)); };
  auto chance = [&](int percent) { return pick(100) < percent; };
  // No source and an empty source are separate values here, because NULL and an empty string
  // compare differently in SQL.
  const std::vector<std::optional<std::string>> bundles{std::nullopt, "", "org.example.A", "org.example.B"};
  // Few values of each, so that rules and clips meet often.
  const std::vector<std::string> categories{"api_key", "email"};
  // The draw below uses pick(10), so the length of this list and that number have to change
  // together.
  const std::vector<double> ages{0, 0.5, 1, 2, 3, 5, 8, 13, 20, 40};
  const std::vector<ClipKind> kinds{ClipKind::text, ClipKind::image, ClipKind::url, ClipKind::code};
  const auto allKinds = allCases<ClipKind>();
  const auto sources = allCases<TTLSource>();

  for (int round = 0; round < 200; ++round) {
    SetUp();
    std::vector<Clip> clips;
    const int size = 1 + pick(40);
    for (int n = 0; n < size; ++n) {
      const ClipKind kind = chance(80) ? kinds[static_cast<std::size_t>(pick(4))]
                                       : allKinds[static_cast<std::size_t>(pick(static_cast<int>(allKinds.size())))];
      // Half of the clips are made seven seconds older than a whole or half day. The others can
      // tie with each other, or land exactly on a rule's lifetime, such as an age of 5 days under
      // a ttl of 5 days.
      Clip clip = aged("r" + std::to_string(n), ages[static_cast<std::size_t>(pick(10))] * day + (chance(50) ? 0 : 7),
                       kind, pick(2'000));
      std::array<std::uint8_t, 16> identity{};
      for (auto& byte : identity) byte = static_cast<std::uint8_t>(random());
      // Takes the identity from the seeded generator too, so that a repeated run has the same
      // uuids.
      clip.uuid = Uuid(identity);
      // Two such sizes add up to one less than the largest int64, so two of them and a few more
      // bytes already pass it.
      if (chance(3)) clip.byteSize = std::numeric_limits<std::int64_t>::max() / 2;
      clip.sourceBundleID = bundles[static_cast<std::size_t>(pick(4))];
      if (chance(30)) clip.category = *fromRawValue<PrivacyCategory>(categories[static_cast<std::size_t>(pick(2))]);
      clip.isPinned = chance(15);
      // Source and expiry are drawn separately, so there are also manual clips without a date and
      // dates without a source. The expiry falls from 10 days before now to 10 days after, now
      // itself included.
      if (chance(70)) clip.ttlSource = sources[static_cast<std::size_t>(pick(static_cast<int>(sources.size())))];
      if (chance(60)) clip.expiresAt = now + (pick(21) - 10) * day;
      clip.syncExcluded = chance(20);
      clips.push_back(clip);
    }
    insert(clips);
    // Puts a value into the oldest row that no PrivacyCategory has; the narrow statements and the
    // decoded entries must treat it alike.
    if (chance(10)) execute("UPDATE clips SET category = 'not-a-category' WHERE id = (SELECT MIN(id) FROM clips)");

    std::vector<RetentionRule> rules;
    for (int n = pick(9); n > 0; --n) {
      RetentionRule made;
      // The cast relies on RetentionScope having the values 0 to 3, one for each case of the
      // switch.
      made.scope = static_cast<RetentionScope>(pick(4));
      switch (made.scope) {
        case RetentionScope::kind:
          made.key = chance(90) ? std::string(rawValue(kinds[static_cast<std::size_t>(pick(4))])) : "bogus";
          break;
        case RetentionScope::app:
          // Starts at 1 to skip the nullopt, leaving the empty string and the two named sources.
          made.key = bundles[static_cast<std::size_t>(1 + pick(3))];
          break;
        case RetentionScope::category:
          made.key = chance(90) ? categories[static_cast<std::size_t>(pick(2))] : "bogus";
          break;
        case RetentionScope::global:
          break;
      }
      if (made.scope != RetentionScope::global && chance(5)) made.key.reset();
      // Ids run from 0 to 4 only, so among up to eight rules some share an id and others have
      // none.
      if (chance(40)) made.id = pick(5);
      // Lifetimes run from -2 to 22 days and counts from -1 to 10, so zero and negative limits are
      // drawn as well.
      if (chance(60)) made.ttl = (pick(25) - 2) * day;
      if (chance(50)) made.maxCount = pick(12) - 1;
      rules.push_back(made);
    }
    // A rule for every kind but at most one, as the default settings have.
    if (chance(15)) {
      // The extra value, equal to the number of kinds, matches no k and so leaves no kind out.
      const int left = pick(static_cast<int>(allKinds.size()) + 1);
      for (int k = 0; k < static_cast<int>(allKinds.size()); ++k) {
        if (k == left) continue;
        rules.push_back(rule(RetentionScope::kind, std::string(rawValue(allKinds[static_cast<std::size_t>(k)])),
                             chance(50) ? std::optional<double>(pick(10) * day) : std::nullopt,
                             chance(30) ? std::optional<std::int64_t>(pick(8)) : std::nullopt));
      }
    }
    // A rule for every kind but at most one, as the default settings have.
    if (chance(15)) {
      const int left = pick(static_cast<int>(allKinds.size()) + 1);
      for (int k = 0; k < static_cast<int>(allKinds.size()); ++k) {
        if (k == left) continue;
        rules.push_back(rule(RetentionScope::kind, std::string(rawValue(allKinds[static_cast<std::size_t>(k)])),
                             chance(50) ? std::optional<double>(pick(10) * day) : std::nullopt,
                             chance(30) ? std::optional<std::int64_t>(pick(8)) : std::nullopt));
      }
    }
    std::optional<std::int64_t> maximumStorageBytes;
    // From -500 to 29,499 bytes, so that a negative limit is compared too.
    if (chance(40)) maximumStorageBytes = pick(30'000) - 500;

    // Here the store is its own inventory and answers the narrow questions. A preview deletes
    // nothing, so the second plan reads the same rows as the first.
    auto narrow = engine(store_, maximumStorageBytes).preview(rules, now);
    auto whole = engine(std::make_shared<WholeHistory>(store_), maximumStorageBytes).preview(rules, now);
    ASSERT_EQ(narrow, whole) << "round " << round;

    // Reaping changes the store, so it comes after both previews. The deleted clips are held
    // against the whole-entry plan, and as sets, so the order of deletion does not matter.
    if (round % 5 == 0) {
      auto result = engine(store_, maximumStorageBytes).reap(rules, now);
      std::set<Uuid> planned;
      for (const auto& candidate : whole.candidates) planned.insert(candidate.clip.uuid);
      EXPECT_EQ(std::set<Uuid>(result.deletedUUIDs.begin(), result.deletedUUIDs.end()), planned) << round;
    }
  }
}

TEST(DatabaseClipStoreRetentionIndexTest, AnOpeningTradesTheOldIndexesForTheCurrentOnes) {
  testing::TemporaryDirectory directory;
  const auto database = directory.path() / "tabrel.sqlite";
  { DatabaseClipStore created(database, directory.path() / "blobs", testing::databaseKey, testing::blobKey); }
  // Opens a connection of its own for each call and closes it on return, so none is open while a
  // store opens the file. SQLite's automatic indexes start with sqlite_ and so fall outside the
  // pattern.
  auto indexes = [&] {
    Database inspector(database, testing::databaseKey);
    return inspector.read([](DatabaseConnection& c) {
      std::set<std::string> names;
      for (const Row& row : c.fetchAll("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")) {
        names.insert(*row.text(std::size_t{0}));
      }
      return names;
    });
  };
  // The set a new database gets is the measure for the reopened one further down.
  const std::set<std::string> current = indexes();
  EXPECT_TRUE(current.contains("idx_clips_pinned_size"));
  EXPECT_TRUE(current.contains("idx_clips_category_created"));
  EXPECT_TRUE(current.contains("idx_clips_manual_expiry"));
  EXPECT_TRUE(current.contains("idx_payloads_path"));
  EXPECT_TRUE(current.contains("idx_clips_pinned_kind"));
  EXPECT_TRUE(current.contains("idx_clips_pinned_source"));
  EXPECT_TRUE(current.contains("idx_clips_kind_size"));
  EXPECT_TRUE(current.contains("idx_clips_kind_row"));
  EXPECT_TRUE(current.contains("idx_clips_source_row"));
  EXPECT_FALSE(current.contains("idx_clips_kind"));
  EXPECT_FALSE(current.contains("idx_clips_pinned"));
  EXPECT_FALSE(current.contains("idx_clips_expires"));

  {
    // Rebuilds the older layout by hand: eight current indexes go and three former ones come back.
    // The reopening then has both to create and to drop.
    Database earlier(database, testing::databaseKey);
    earlier.write([](DatabaseConnection& c) {
      c.execute("DROP INDEX idx_clips_pinned_size");
      c.execute("DROP INDEX idx_clips_manual_expiry");
      c.execute("DROP INDEX idx_payloads_path");
      c.execute("DROP INDEX idx_clips_pinned_kind");
      c.execute("DROP INDEX idx_clips_pinned_source");
      c.execute("DROP INDEX idx_clips_kind_size");
      c.execute("DROP INDEX idx_clips_kind_row");
      c.execute("DROP INDEX idx_clips_source_row");
      c.execute("CREATE INDEX idx_clips_kind ON clips(kind, created_at)");
      c.execute("CREATE INDEX idx_clips_pinned ON clips(is_pinned, created_at DESC)");
      c.execute("CREATE INDEX idx_clips_expires ON clips(expires_at) WHERE expires_at IS NOT NULL");
      c.execute("DROP TABLE schema_additions");  // made before additions were numbered
    });
  }
  { DatabaseClipStore reopened(database, directory.path() / "blobs", testing::databaseKey, testing::blobKey); }
  // Comparing whole sets catches an index that was not created again as well as a former one that
  // stayed.
  EXPECT_EQ(indexes(), current);

  // The storage totals per kind come from the index alone: reading every
  // clip's row for them filled the page cache with the whole history.
  Database inspector(database, testing::databaseKey);
  const std::string plan = inspector.read([](DatabaseConnection& c) {
    std::string details;
    for (const Row& row : c.fetchAll("EXPLAIN QUERY PLAN SELECT kind, COALESCE(SUM(byte_size), 0) AS bytes FROM clips "
                                     "GROUP BY kind")) {
      // Column 3 of EXPLAIN QUERY PLAN is the text that describes the step.
      details += *row.text(std::size_t{3}) + "\n";
    }
    return details;
  });
  // SQLite writes COVERING INDEX when the index holds every column the query needs, so the table's
  // rows are not visited.
  EXPECT_NE(plan.find("COVERING INDEX idx_clips_kind_size"), std::string::npos) << plan;
}

}  // namespace
}  // namespace pellary
