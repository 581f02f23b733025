// Two homes on the local test server when the server loses the tabrel's
// database (deleted, or deleted and made again), and where the asset files
// of sync live and when they go.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/foundation/file_io.h"
#include "core/store/database/runtime_paths.h"
#include "tests/support/encrypted_cloud_records.h"
#include "tests/support/sync_home.h"

namespace pellary {
namespace {

using testing::PouchdbServer;
using testing::SyncHome;

ClipPayload textClip(const std::string& text, double createdAt) {
  return testing::syncTextClip(text, Date::fromSecondsSince1970(createdAt));
}

// Different seeds give different times, bytes and contentHash values. The hash is a label built
// from the seed, not computed from the image bytes.
ClipPayload imageClip(int seed) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::fromSecondsSince1970(1'700'000'000 + seed);
  clip.modifiedAt = clip.createdAt;
  clip.kind = ClipKind::image;
  clip.previewText = "Image";
  Bytes image(300 * 1024);
  // The mask keeps the low byte of k * 31 + seed: with seed 1 the image starts 1, 32, 63, and the
  // pattern repeats every 256 bytes.
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<std::uint8_t>((k * 31 + seed) & 0xff);
  // The size has to be read here, because the return below moves the bytes out of image.
  clip.byteSize = static_cast<std::int64_t>(image.size());
  clip.contentHash = "image " + std::to_string(seed);
  return {clip, {{"public.png", std::move(image), std::nullopt}}};
}

// Puts both sides of a comparison in one order, so the tests need not rely on the order in which a
// store lists its clips. Duplicates stay and would still make the lists differ.
std::vector<Uuid> sorted(std::vector<Uuid> uuids) {
  std::sort(uuids.begin(), uuids.end(), [](const Uuid& a, const Uuid& b) { return a.text() < b.text(); });
  return uuids;
}

// A home whose transport keeps its asset files in the given cache folders
// and counts its notices.
struct Home {
  // SyncHome first builds its own parts; the body then replaces database, transport and
  // coordinator in that order, since each is built from the one before. start() comes last, so it
  // runs on the replaced parts.
  Home(const std::string& zone, const std::vector<std::string>& phrase, const SyncCacheFolders& folders)
      : home(zone, phrase) {
    CouchCloudDatabaseConfiguration database = home.db.database->configuration();
    database.assetCacheDirectory = folders.downloads;
    home.db.database = std::make_shared<CouchCloudDatabase>(database, home.db.credentials, home.db.http);
    CouchSyncTransportConfiguration transport;
    transport.zoneName = zone;
    transport.temporaryAssetDirectory = folders.uploads;
    // The callback holds this, so a Home must stay where it was built. The atomic member already
    // rules out copying and moving it.
    transport.notice = [this](const std::string&) { ++notices; };
    home.transport = CouchSyncTransport::make(home.db.database, home.stateStore, transport);
    home.coordinator =
        std::make_unique<TabrelSyncCoordinator>(home.repository, home.transport, home.cipher(), SyncSelectionPolicy{});
    home.coordinator->start();
  }
  // Saves first and queues the uuid the store returned. The tests count on the clip staying off
  // the server until a later synchronize().
  Uuid add(const ClipPayload& payload) {
    Uuid uuid = home.store->save(payload).uuid;
    home.coordinator->enqueue(SyncChange::upsert(uuid));
    return uuid;
  }

  SyncHome home;
  std::atomic<int> notices{0};
};

// Both homes share one zone and one recovery phrase but have separate cache folders. Member order
// matters: cache, zone and phrase must exist before a and b are built from them, and the homes are
// destroyed before the temporary folder.
struct TwoHomes {
  testing::TemporaryDirectory cache{"pellary-sync-cache"};
  std::string zone = PouchdbServer::shared().freshDatabaseName();
  std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Home a{zone, phrase, SyncCacheFolders::under(cache.path() / "a")};
  Home b{zone, phrase, SyncCacheFolders::under(cache.path() / "b")};
};

// The clip documents the server holds, read through its HTTP API.
std::size_t clipDocumentsOnServer(const std::string& zone) {
  HttpResponse all = PouchdbServer::shared().request("GET", zone + "/_all_docs");
  EXPECT_EQ(all.status, 200);
  Json rows = Json::parse(all.body).at("rows");
  return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const Json& row) {
    // rfind with position 0 can match only at the start, so this is a prefix test and documents
    // with other ids are not counted.
    return row.at("id").get<std::string>().rfind("clip-", 0) == 0;
  }));
}

std::size_t filesBelow(const std::filesystem::path& folder) {
  std::error_code ignored;
  // A missing folder counts as empty; without this check the iterator below would throw on it.
  if (!std::filesystem::exists(folder, ignored)) return 0;
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) ++count;
  }
  return count;
}

// Each case fills both homes, takes the database away, and checks that the homes rebuild it from
// their own stores, with one notice apiece.
TEST(SyncServerResetAndCache, AZoneGoneFromTheServerIsMadeAgainAndBothHomesSendEverything) {
  struct Case {
    const char* name;
    bool madeAgain;  // by hand, without the client's marker
  };
  for (const Case& c : {Case{"deleted", false}, Case{"deleted and made again", true}}) {
    SCOPED_TRACE(c.name);
    TwoHomes f;
    std::vector<Uuid> all;
    for (int i = 0; i < 3; ++i) all.push_back(f.a.add(textClip("from a " + std::to_string(i), 1'700'000'000 + i)));
    for (int i = 0; i < 2; ++i) all.push_back(f.b.add(textClip("from b " + std::to_string(i), 1'700'000'100 + i)));
    // Three passes are needed: A sends its three clips, B sends two and receives three, then A
    // receives B's two.
    f.a.home.coordinator->synchronize();
    f.b.home.coordinator->synchronize();
    f.a.home.coordinator->synchronize();
    ASSERT_EQ(f.a.home.store->allClipUUIDs().size(), 5u);
    ASSERT_EQ(clipDocumentsOnServer(f.zone), 5u);

    ASSERT_EQ(PouchdbServer::shared().request("DELETE", f.zone).status, 200);
    if (c.madeAgain) {
      // The new database is empty but present, so a home cannot notice the loss from a missing
      // database alone.
      ASSERT_EQ(PouchdbServer::shared().request("PUT", f.zone).status, 201);
    }
    // Queued on B before either home has passed again, so B meets the loss with a change of its
    // own still waiting.
    all.push_back(f.b.add(textClip("from b after", 1'700'000'200)));

    // The first home to pass makes the zone again and sends all it has.
    EXPECT_NO_THROW(f.a.home.coordinator->synchronize());
    // Five, not three: A also sends the two clips it had received from B. The sixth is still only
    // queued on B.
    EXPECT_EQ(clipDocumentsOnServer(f.zone), 5u);
    // B goes before A here so that its sixth clip is on the server when A passes again.
    EXPECT_NO_THROW(f.b.home.coordinator->synchronize());
    EXPECT_NO_THROW(f.a.home.coordinator->synchronize());
    EXPECT_EQ(clipDocumentsOnServer(f.zone), 6u);
    EXPECT_EQ(sorted(f.a.home.store->allClipUUIDs()), sorted(all));
    EXPECT_EQ(sorted(f.b.home.store->allClipUUIDs()), sorted(all));
    // A has passed twice since the loss and still gives one notice, so only the pass that meets
    // the loss reports it.
    EXPECT_EQ(f.a.notices.load(), 1);
    EXPECT_EQ(f.b.notices.load(), 1);
    EXPECT_TRUE(f.a.home.coordinator->pendingChanges().empty());

    // The homes go on as before from there.
    Uuid later = f.a.add(textClip("later", 1'700'000'300));
    f.a.home.coordinator->synchronize();
    f.b.home.coordinator->synchronize();
    EXPECT_TRUE(f.b.home.store->clip(later));
    // Still two in total: ordinary passes after the recovery add no notice.
    EXPECT_EQ(f.a.notices.load() + f.b.notices.load(), 2);
  }
}

// Both homes hold the clip before A deletes it. B makes no pass between the deletion and the loss,
// so it still has the clip when everything is sent again.
TEST(SyncServerResetAndCache, ADeletionGoesUpAgainSoAHomeThatMissedItCannotBringTheClipBack) {
  TwoHomes f;
  Uuid gone = f.a.add(textClip("deleted on a", 1'700'000'000));
  Uuid kept = f.a.add(textClip("kept", 1'700'000'001));
  f.a.home.coordinator->synchronize();
  f.b.home.coordinator->synchronize();
  ASSERT_TRUE(f.b.home.store->clip(gone));

  // A deletes while B is away; then the server loses the tabrel.
  f.a.home.store->deleteClip(gone, true);
  f.a.home.coordinator->enqueue(SyncChange::deleteClip(gone));
  // This pass sends the deletion to the old database, which is then dropped. A must therefore send
  // it a second time, not merely deliver a change still in its queue.
  f.a.home.coordinator->synchronize();
  ASSERT_EQ(PouchdbServer::shared().request("DELETE", f.zone).status, 200);

  // A passes first, so the deletion is in the new database before B offers its copy. The second
  // round would show the clip if B had brought it back.
  f.a.home.coordinator->synchronize();
  f.b.home.coordinator->synchronize();
  f.a.home.coordinator->synchronize();
  f.b.home.coordinator->synchronize();
  EXPECT_FALSE(f.b.home.store->clip(gone));
  EXPECT_FALSE(f.a.home.store->clip(gone));
  EXPECT_TRUE(f.b.home.store->clip(kept));
  // The deletion counts because it is stored as an ordinary document with a clip- id; _all_docs
  // leaves out documents deleted in the database itself.
  EXPECT_EQ(clipDocumentsOnServer(f.zone), 2u) << "the kept clip and the deletion in its place";
}

TEST(SyncServerResetAndCache, AssetFilesLiveInThePrivateCacheUntilUsedAndGoWithARebuildOrAnErase) {
  TwoHomes f;
  const SyncCacheFolders aFolders = SyncCacheFolders::under(f.cache.path() / "a");
  const SyncCacheFolders bFolders = SyncCacheFolders::under(f.cache.path() / "b");
  EXPECT_EQ(bFolders.downloads, f.cache.path() / "b" / "Pellary" / "sync" / "downloads");
  EXPECT_EQ(bFolders.uploads, f.cache.path() / "b" / "Pellary" / "sync" / "uploads");

  Uuid image = f.a.add(imageClip(1));
  f.a.home.coordinator->synchronize();
  f.b.home.coordinator->synchronize();
  ASSERT_TRUE(f.b.home.store->clip(image));
  // The downloaded asset was read in and removed; the upload too, once sent.
  for (const std::filesystem::path& folder : {aFolders.uploads, bFolders.downloads}) {
    SCOPED_TRACE(folder.string());
    struct stat status {};
    // stat fails on a missing folder, so this also shows that the folder itself outlives the files
    // it held.
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: 0700 gives access
    // to the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(filesBelow(folder), 0u);
  }

  struct Case {
    const char* name;
    std::function<void(CouchSyncTransport&)> clear;
  };
  const std::vector<Case> cases{
      {"the rebuild", [](CouchSyncTransport& t) { t.reset(); }},
      {"forgetting this computer's sync state", [](CouchSyncTransport& t) { t.clearClientState(); }},
      {"erasing the tabrel", [](CouchSyncTransport& t) { t.deleteTabrelZone(testing::someTabrelKey()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leftovers, as a pass ended by a crash would leave them.
    for (const std::filesystem::path& folder : {bFolders.downloads, bFolders.uploads}) {
      // Made anew in each round, because the round before is expected to have removed both
      // folders.
      createPrivateDirectories(folder);
      writeFileAtomically(folder / "left-over.asset", Bytes{1, 2, 3});
    }
    c.clear(*f.b.home.transport);
    // The folder itself must be gone, not just emptied, unlike after an ordinary pass.
    EXPECT_FALSE(std::filesystem::exists(bFolders.downloads));
    EXPECT_FALSE(std::filesystem::exists(bFolders.uploads));
  }
}

TEST(SyncServerResetAndCache, TheCacheFolderFollowsXdgCacheHome) {
  const char* savedCache = std::getenv("XDG_CACHE_HOME");
  // Copied at once, since the setenv and unsetenv calls below may invalidate the pointer getenv
  // returned. Later savedCache is only compared with null, which tells an unset variable from an
  // empty one.
  const std::string saved = savedCache ? savedCache : "";
  const char* home = std::getenv("HOME");
  // The expected paths below are built from home, and a path cannot be made from a null pointer.
  ASSERT_NE(home, nullptr);
  struct Case {
    const char* value;  // null: unset
    std::filesystem::path expected;
  };
  // Only an absolute value is used as it stands; relative, empty and unset values all fall back to
  // .cache under HOME.
  const std::vector<Case> cases{
      {"/tmp/pellary-cache-here", "/tmp/pellary-cache-here"},
      {"relative/cache", std::filesystem::path(home) / ".cache"},
      {"", std::filesystem::path(home) / ".cache"},
      {nullptr, std::filesystem::path(home) / ".cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value) {
      ::setenv("XDG_CACHE_HOME", c.value, 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
    EXPECT_EQ(TabrelRuntimePaths::defaultCacheDirectory(), c.expected);
  }
  // Puts the process environment back for tests that run later, unsetting the variable if it was
  // unset at the start.
  if (savedCache) {
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
}

}  // namespace
}  // namespace pellary
