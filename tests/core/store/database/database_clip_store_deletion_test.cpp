/*
 * Checks what each way of deleting clips removes, what it reports and what it leaves behind: clip
 * rows, payload rows, blob files and the tombstones that record deleted identities. Most tests act
 * through the shared store and then look at the tables through a separate inspecting connection,
 * so the store is not asked to confirm its own work. The last tests open a store of their own over
 * the same database, with a blob store that can refuse removals or pause a save. With it they show
 * that rows are deleted first and files afterwards, and that a file still needed by another save
 * survives.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include "core/foundation/file_io.h"
#include "core/store/retention/retention_engine.h"
#include "tests/core/store/database/shared_clip_store.h"

namespace pellary {
namespace {

using testing::blobPathOf;
using testing::inlineText;
using testing::largeImage;
using testing::makeClip;

// 90 days of 86,400 seconds.
constexpr double ninetyDays = 7'776'000;

class DatabaseClipStoreDeletionTest : public testing::SharedClipStoreTest {
 protected:
  // Without given representations the clip gets one inline text, so that there is a payload row
  // whose removal can be checked. Tests go on with the returned clip, because it carries the row
  // id.
  static Clip save(Clip clip, std::vector<ClipRepresentation> representations = {}) {
    if (representations.empty()) representations.push_back(inlineText(clip.contentHash));
    return store_->save({std::move(clip), std::move(representations)});
  }
  // Read straight from the table, so tombstoneDeletedAt can be compared with it.
  static std::optional<double> tombstoneTime(const Uuid& uuid) {
    return inspector_->read([&](DatabaseConnection& c) -> std::optional<double> {
      auto row = c.fetchOne("SELECT deleted_at FROM deleted_clips WHERE uuid = ?", {uuid.text()});
      return row ? row->real("deleted_at") : std::nullopt;
    });
  }
  static bool stored(const Clip& clip) {
    return scalar("SELECT COUNT(*) FROM clips WHERE uuid = ?", {clip.uuid.text()}) == 1;
  }
};

TEST_F(DatabaseClipStoreDeletionTest, DeletingOneClipWritesOneTombstoneOnlyWhenItDeletedSomething) {
  Clip clip = save(makeClip("single"));
  Clip other = save(makeClip("single-other"));
  // The two clock readings bracket the deletion, so its time can be checked without being known
  // exactly.
  Date before = Date::now();
  store_->deleteClip(clip.uuid, true);
  Date after = Date::now();

  EXPECT_FALSE(stored(clip));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_payloads WHERE clip_id = ?", {*clip.id}), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM deleted_clips"), 1);
  auto deletedAt = tombstoneTime(clip.uuid);
  ASSERT_TRUE(deletedAt.has_value());
  EXPECT_GE(*deletedAt, before.secondsSince1970);
  EXPECT_LE(*deletedAt, after.secondsSince1970);

  // A repeated deletion must neither add a tombstone nor move the time of the existing one, which
  // is compared again below.
  store_->deleteClip(clip.uuid, true);       // nothing left to delete
  store_->deleteClip(Uuid::random(), true);  // never stored
  // Goes without a tombstone because the flag is false, so the count stays at 1.
  store_->deleteClip(other.uuid, false);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM deleted_clips"), 1);
  EXPECT_EQ(tombstoneTime(clip.uuid), deletedAt);
  EXPECT_FALSE(stored(other));
}

TEST_F(DatabaseClipStoreDeletionTest, ReadsEachTombstonesDeletionTimeBack) {
  Clip clip = save(makeClip("timed"));
  store_->deleteClip(clip.uuid, true);
  ASSERT_TRUE(tombstoneTime(clip.uuid).has_value());
  EXPECT_EQ(store_->tombstoneDeletedAt(clip.uuid), Date::fromSecondsSince1970(*tombstoneTime(clip.uuid)));

  const Uuid older = Uuid::random();
  // The fraction .125 is exact in binary, so the time can be compared for equality after its way
  // through the database.
  execute("INSERT INTO deleted_clips (uuid, deleted_at) VALUES (?, ?)", {older.text(), 1'600'000'000.125});
  EXPECT_EQ(store_->tombstoneDeletedAt(older), Date::fromSecondsSince1970(1'600'000'000.125));
  EXPECT_EQ(store_->tombstoneDeletedAt(Uuid::random()), std::nullopt);

  // Text where a number belongs has to be reported as damage, not taken for a missing tombstone.
  execute("UPDATE deleted_clips SET deleted_at = 'yesterday' WHERE uuid = ?", {older.text()});
  EXPECT_THROW(store_->tombstoneDeletedAt(older), DatabaseClipStoreError);
}

TEST_F(DatabaseClipStoreDeletionTest, ABlobFileSharedByTwoClipsGoesWithItsLastUser) {
  // Blob names are derived from the content, so both clips name the same file.
  Clip first = save(makeClip("shared-1"), {largeImage(7)});
  Clip second = save(makeClip("shared-2"), {largeImage(7), inlineText("second")});
  std::string blob = blobPathOf(largeImage(7));
  ASSERT_EQ(first.storagePath, blob);
  ASSERT_TRUE(blobExists(blob));

  // The second clip still names the file, so it has to stay, and that clip must still load both of
  // its representations.
  store_->deleteClip(first.uuid, false);
  EXPECT_TRUE(blobExists(blob));
  EXPECT_EQ(store_->clip(second.uuid)->representations.size(), 2u);

  store_->deleteClip(second.uuid, false);
  EXPECT_FALSE(blobExists(blob));
}

TEST_F(DatabaseClipStoreDeletionTest, WorkTogetherRemovesABlobFileOnlyOnceItsDeletionIsCommitted) {
  Clip gone = save(makeClip("together-gone"), {largeImage(21)});
  const std::string blob = blobPathOf(largeImage(21));
  ASSERT_TRUE(blobExists(blob));

  Clip added;
  // `together` is not a rollback: the exception reaches the caller, but the deletion and the save
  // made before it both stand. The blob file goes only after that commit, since a file removed
  // earlier could not be brought back if the commit failed.
  EXPECT_THROW(store_->together([&] {
    store_->deleteClip(gone.uuid, true);
    EXPECT_TRUE(blobExists(blob)) << "removed before the deletion was committed";
    // A save (which writes its own blob file) inside the same work.
    added = store_->save({makeClip("together-added"), {largeImage(22)}});
    throw std::runtime_error("the work fails after both");
  }),
               std::runtime_error);

  EXPECT_FALSE(stored(gone));
  EXPECT_FALSE(blobExists(blob));
  EXPECT_TRUE(stored(added));
  EXPECT_TRUE(blobExists(blobPathOf(largeImage(22))));
}

TEST_F(DatabaseClipStoreDeletionTest, DeletingBySourceApplicationTakesPinnedClipsToo) {
  Clip plain = makeClip("app-1");
  plain.sourceBundleID = "org.example.Mail";
  Clip pinned = makeClip("app-2");
  pinned.sourceBundleID = "org.example.Mail";
  pinned.isPinned = true;
  Clip elsewhere = makeClip("app-3");
  elsewhere.sourceBundleID = "org.example.Notes";
  plain = save(plain);
  pinned = save(pinned, {largeImage(9)});
  elsewhere = save(elsewhere);

  // An application without clips yields an empty list and, although tombstones were asked for,
  // writes none.
  EXPECT_TRUE(store_->deleteAll("org.example.Nothing", true).empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM deleted_clips"), 0);

  auto deleted = store_->deleteAll("org.example.Mail", true);
  // Both lists are sorted because the order of the returned identities is not what is checked
  // here.
  std::sort(deleted.begin(), deleted.end());
  std::vector<Uuid> expected{plain.uuid, pinned.uuid};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(deleted, expected);
  EXPECT_EQ(tombstoneCount(plain.uuid) + tombstoneCount(pinned.uuid), 2);
  EXPECT_FALSE(blobExists(blobPathOf(largeImage(9))));
  EXPECT_TRUE(stored(elsewhere));
}

TEST_F(DatabaseClipStoreDeletionTest, DeletingUnpinnedClipsKeepsPinnedOnesWithTheirPayloadsAndBlobs) {
  Clip pinned = makeClip("pinned");
  pinned.isPinned = true;
  pinned = save(pinned, {largeImage(3)});
  Clip loose = save(makeClip("loose"), {largeImage(4)});

  // The result names just what was removed. The pinned clip is then read back with its payload,
  // which shows that its blob file is still there and readable.
  EXPECT_EQ(store_->deleteAllUnpinned(false), std::vector<Uuid>{loose.uuid});
  EXPECT_TRUE(stored(pinned));
  EXPECT_EQ(store_->clip(pinned.uuid)->representations, std::vector<ClipRepresentation>{largeImage(3)});
  EXPECT_FALSE(blobExists(blobPathOf(largeImage(4))));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM deleted_clips"), 0);
}

TEST_F(DatabaseClipStoreDeletionTest, RetentionDeletionsPruneTombstonesAndReportWhatTheyRemoved) {
  // The cut-off of 200 lies between the two: 100 is pruned and 300 stays. Pruning goes by time
  // alone, so these need not be real identities, and it leaves the receipt empty.
  execute("INSERT INTO deleted_clips (uuid, deleted_at) VALUES ('OLD', 100), ('NEW', 300)");
  EXPECT_EQ(store_->applyRetentionDeletions({}, Date::fromSecondsSince1970(200)), TabrelRetentionDeletionReceipt{});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM deleted_clips"), 1);

  Clip big = makeClip("big");
  big.byteSize = 1'000;
  big = save(big);
  // A clip of size 0 is reported as deleted but adds nothing to the reclaimed bytes.
  Clip empty = makeClip("empty");
  empty.byteSize = 0;
  empty = save(empty);
  Clip kept = save(makeClip("kept"));

  // The same identity twice: the later flag wins, the clip goes once.
  auto receipt = store_->applyRetentionDeletions(
      {{big.uuid, false}, {empty.uuid, false}, {big.uuid, true}, {Uuid::random(), true}},
      Date::fromSecondsSince1970(0));
  std::sort(receipt.deletedUUIDs.begin(), receipt.deletedUUIDs.end());
  std::vector<Uuid> expected{big.uuid, empty.uuid};
  std::sort(expected.begin(), expected.end());
  // The 1,000 bytes of the big clip count once although it was listed twice, and the unknown
  // identity does not appear.
  EXPECT_EQ(receipt, (TabrelRetentionDeletionReceipt{expected, 1'000}));
  EXPECT_EQ(tombstoneCount(big.uuid), 1);
  EXPECT_EQ(tombstoneCount(empty.uuid), 0);
  // The tombstone 'NEW' from above and the one for the big clip, since a cut-off at time 0 prunes
  // neither.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM deleted_clips"), 2);
  EXPECT_TRUE(stored(kept));

  // The clip is already gone, so a second request has nothing to report.
  EXPECT_EQ(store_->applyRetentionDeletions({{big.uuid, true}}, Date::fromSecondsSince1970(0)),
            TabrelRetentionDeletionReceipt{});
}

TEST_F(DatabaseClipStoreDeletionTest, RetentionDeletionsReclaimedBytesSaturate) {
  Clip first = makeClip("huge-1");
  // Each size is already the largest possible, so adding the two would overflow a signed integer,
  // which is undefined behaviour in C++. The sum must stop at the maximum instead.
  first.byteSize = std::numeric_limits<std::int64_t>::max();
  first = save(first);
  Clip second = makeClip("huge-2");
  second.byteSize = std::numeric_limits<std::int64_t>::max();
  second = save(second);

  auto receipt =
      store_->applyRetentionDeletions({{first.uuid, false}, {second.uuid, false}}, Date::fromSecondsSince1970(0));
  EXPECT_EQ(receipt.deletedUUIDs.size(), 2u);
  EXPECT_EQ(receipt.reclaimedInlineBytes, std::numeric_limits<std::int64_t>::max());
}

TEST_F(DatabaseClipStoreDeletionTest, TheEntireTabrelGoesEvenWithADamagedRow) {
  const Date now = Date::now();
  // One tombstone is a minute past 90 days and the other an hour short of it. Deleting everything
  // prunes the first even when there are no clips to delete.
  execute("INSERT INTO deleted_clips (uuid, deleted_at) VALUES ('OLD', ?), ('RECENT', ?)",
          {(now - ninetyDays - 60).secondsSince1970, (now - ninetyDays + 3'600).secondsSince1970});
  EXPECT_TRUE(store_->deleteEntireTabrel(true).empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM deleted_clips"), 1);

  Clip older = save(makeClip("entire-1", 100), {largeImage(5)});
  Clip newer = save(makeClip("entire-2", 200));
  // Placed between the two good clips in time, so that reading has to get past it rather than
  // merely stop before it.
  execute(
      "INSERT INTO clips (uuid, created_at, modified_at, kind, byte_size, content_hash) "
      "VALUES ('not-an-identity', 150, 150, 'text', 1, 'damaged')");
  // The ordinary list refuses to go on at the damaged row, while the retention list leaves it out
  // and returns the rest, oldest first.
  ASSERT_THROW(store_->recent(10), DatabaseClipStoreError);
  EXPECT_EQ(store_->clipsForRetention(), (std::vector<Clip>{older, newer}));

  // The returned identities cover the readable clips only, but the row count of 0 below shows that
  // the damaged row went as well.
  EXPECT_EQ(store_->deleteEntireTabrel(true), (std::vector<Uuid>{older.uuid, newer.uuid}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clips"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_payloads"), 0);
  EXPECT_EQ(tombstoneCount(older.uuid) + tombstoneCount(newer.uuid), 2);
  EXPECT_FALSE(blobExists(blobPathOf(largeImage(5))));
}

TEST_F(DatabaseClipStoreDeletionTest, ADamagedRowDoesNotStopReaps) {
  Clip old = save(makeClip("reap-old", 100));
  execute(
      "INSERT INTO clips (uuid, created_at, modified_at, kind, byte_size, content_hash) "
      "VALUES ('not-an-identity', 50, 50, 'text', 1, 'damaged')");
  // The one store serves the engine in both of its roles.
  TabrelRetentionEngine engine(store_, store_, {std::nullopt, ninetyDays});
  // A lifetime of 0 seconds in the global scope makes every clip due at once.
  RetentionRule expireAtOnce{std::nullopt, RetentionScope::global, std::nullopt, RetentionAction::store, 0.0, {}, true};
  auto result = engine.reap({expireAtOnce}, Date::now());
  // The damaged row is older than the clip, so it would be due too, but without a readable
  // identity it is passed over and the reap still finishes.
  EXPECT_EQ(result.deletedUUIDs, std::vector<Uuid>{old.uuid});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clips"), 1);  // the damaged row stays for a whole-history deletion
}

TEST_F(DatabaseClipStoreDeletionTest, OneHundredThousandClipsGoInOneCall) {
  constexpr std::int64_t count = 100'000;
  insertClips(count);
  EXPECT_EQ(store_->deleteEntireTabrel(true).size(), static_cast<std::size_t>(count));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM deleted_clips"), count);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_payloads"), 0);
}

// More identities than one statement may bind (32,766).
TEST_F(DatabaseClipStoreDeletionTest, SelectionsAndRetentionDeletionsBeyondTheParameterLimitWork) {
  constexpr std::int64_t count = 40'000;
  insertClips(count);
  EXPECT_EQ(store_->deleteAllUnpinned(false).size(), static_cast<std::size_t>(count));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_payloads"), 0);

  insertClips(count);
  std::vector<TabrelRetentionDeletion> deletions;
  // Even numbers ask for a tombstone and odd ones do not, so one call mixes both kinds and must
  // leave 20,000 tombstones.
  for (std::int64_t n = 1; n <= count; ++n) deletions.push_back({testing::bulkIdentity(n), n % 2 == 0});
  auto receipt = store_->applyRetentionDeletions(deletions, Date::fromSecondsSince1970(0));
  EXPECT_EQ(receipt.deletedUUIDs.size(), static_cast<std::size_t>(count));
  // Each inserted clip counts 10 bytes, 400,000 in all.
  EXPECT_EQ(receipt.reclaimedInlineBytes, 10 * count);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clips"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM deleted_clips"), count / 2);
}

// Forwards to a real blob store; can refuse removals, or hold a save inside
// its blob write until released.
class ControllableBlobStore : public ExternalBlobStoring {
 public:
  explicit ControllableBlobStore(const std::filesystem::path& root) : inner_(root, testing::blobKey) {}

  // Held after the file is written, before the save's row can name it.
  std::string store(const Bytes& data) override {
    // The file is written before the lock is taken, so whoever learns that a store is held can
    // rely on the file being there.
    std::string path = inner_.store(data);
    std::unique_lock lock(mutex_);
    if (holdStores_) {
      storeEntered_ = true;
      changed_.notify_all();
      // Waiting gives the mutex up, which lets waitUntilAStoreIsHeld and releaseStores take it in
      // the meantime.
      changed_.wait(lock, [this] { return !holdStores_; });
    }
    return path;
  }
  Bytes load(const std::string& relativePath) override { return inner_.load(relativePath); }
  void remove(const std::string& relativePath) override {
    if (failRemovals) throw std::filesystem::filesystem_error("refused", std::make_error_code(std::errc::io_error));
    inner_.remove(relativePath);
  }
  std::vector<std::string> storedRelativePaths() override { return inner_.storedRelativePaths(); }

  // Has to be called before the save starts; a store that has already passed the check is not
  // stopped.
  void holdStores() {
    std::lock_guard lock(mutex_);
    holdStores_ = true;
  }
  void waitUntilAStoreIsHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return storeEntered_; });
  }
  void releaseStores() {
    std::lock_guard lock(mutex_);
    holdStores_ = false;
    changed_.notify_all();
  }

  // Read by `remove` without the mutex, hence atomic.
  std::atomic<bool> failRemovals = false;

 private:
  AESGCMBlobStore inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holdStores_ = false;
  // Stays set after the first held store, so one instance serves one held save.
  bool storeEntered_ = false;
};

// A store of its own, over the shared file, with a blob store the test controls.
class DatabaseClipStoreBlobFailureTest : public testing::SharedClipStoreTest {
 protected:
  // Uses the fixture's own blob directory, so that blobExists sees the files it writes. The test
  // keeps this handle to steer the blob store after the store has been opened.
  std::shared_ptr<ControllableBlobStore> blobs = std::make_shared<ControllableBlobStore>(blobPath());

  std::unique_ptr<DatabaseClipStore> openStore() {
    return std::make_unique<DatabaseClipStore>(databasePath(), testing::databaseKey, blobs);
  }
};

TEST_F(DatabaseClipStoreBlobFailureTest, AFailedBlobRemovalKeepsTheResultAndTheNextOpeningSweepsTheFile) {
  auto store = openStore();
  Clip clip = makeClip("failing-removal");
  clip.sourceBundleID = "org.example.Paint";
  clip = store->save({clip, {largeImage(11)}});
  Clip kept = store->save({makeClip("kept-blob"), {largeImage(12)}});
  std::filesystem::create_directories(blobPath() / "zz");
  writeFileAtomically(blobPath() / "zz" / "notes.txt", Bytes{'x'});

  // The rows and the tombstone must not depend on the file: the call still returns the deleted
  // identity, and the file that could not be removed simply stays.
  blobs->failRemovals = true;
  EXPECT_EQ(store->deleteAll("org.example.Paint", true), std::vector<Uuid>{clip.uuid});
  EXPECT_EQ(tombstoneCount(clip.uuid), 1);
  EXPECT_TRUE(blobExists(blobPathOf(largeImage(11))));

  blobs->failRemovals = false;
  // The first store is closed before the second is opened, so the sweep at opening is what removes
  // the leftover. It takes the file that no row names and keeps the one still in use.
  store.reset();
  store = openStore();
  EXPECT_FALSE(blobExists(blobPathOf(largeImage(11))));
  EXPECT_TRUE(blobExists(blobPathOf(largeImage(12))));
  EXPECT_TRUE(std::filesystem::exists(blobPath() / "zz" / "notes.txt"));  // not a name the store writes
  EXPECT_EQ(store->clip(kept.uuid)->representations, std::vector<ClipRepresentation>{largeImage(12)});
}

TEST_F(DatabaseClipStoreBlobFailureTest, ASaveRacingADeletionNeverNamesARemovedBlobFile) {
  auto store = openStore();
  Clip first = store->save({makeClip("race-1"), {largeImage(21)}});

  // The second save of the same bytes stops after writing its blob file,
  // before its row exists; the deletion of the first clip then commits.
  blobs->holdStores();
  // Runs on its own thread, because the save blocks inside the blob store until it is released.
  auto saving = std::async(std::launch::async, [&] { return store->save({makeClip("race-2"), {largeImage(21)}}); });
  blobs->waitUntilAStoreIsHeld();

  std::mutex mutex;
  std::condition_variable changed;
  bool firstGone = false;
  // Tells the test that the deletion is visible in the database without waiting for deleteClip to
  // return; that call is collected only after the held save has been let go.
  auto observation = store->observeRecent(10, [&](const std::vector<Clip>& clips) {
    bool gone = std::none_of(clips.begin(), clips.end(), [&](const Clip& c) { return c.uuid == first.uuid; });
    std::lock_guard lock(mutex);
    // Once set it stays set, so a later list cannot undo what the test is waiting for.
    firstGone = firstGone || gone;
    changed.notify_all();
  });
  auto deleting = std::async(std::launch::async, [&] { store->deleteClip(first.uuid, false); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return firstGone; });
  }
  // Must come before both `get` calls, since the held save cannot finish without it.
  blobs->releaseStores();
  Clip second = saving.get();
  deleting.get();
  observation.reset();

  // Both saves use the same bytes and so the same file name. Had the deletion removed the file
  // after the second save wrote it, that clip's row would now name a missing file.
  EXPECT_TRUE(blobExists(blobPathOf(largeImage(21))));
  EXPECT_EQ(store->clip(second.uuid)->representations, std::vector<ClipRepresentation>{largeImage(21)});
}

}  // namespace
}  // namespace pellary
