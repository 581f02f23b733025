// The session over a real encrypted store in a temporary folder.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/shell/sync/sync_runtime_configuration.h"
#include "app/shell/sync/tabrel_sync_session.h"
#include "core/sync/database_sync_repository.h"
#include "tests/app/shell/support/fake_sync_session_collaborators.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

using pellary::testing::FakeSyncEngine;

// Makes a blocking call out of a session operation: the operation gets a callback, and get waits
// for it and throws the error it carried, if there was one. The callback refers to the local
// promise, so the wait must come before the return.
template <class Operation>
void await(Operation operation) {
  std::promise<void> done;
  operation([&done](std::exception_ptr error) {
    if (error) {
      done.set_exception(error);
    } else {
      done.set_value();
    }
  });
  done.get_future().get();
}

// The folder, store, defaults and clips are static and shared by the whole suite, so a change one
// test makes to them is there for the next. The engine and the clock are new for each test.
class SyncSessionStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<pellary::testing::TemporaryDirectory>("pellary-session-store");
    store_ = std::make_shared<DatabaseClipStore>(folder_->path() / "tabrel.sqlite", folder_->path() / "blobs",
                                                 Bytes(32, 0x21), Bytes(32, 0x42));
    defaults_ = DefaultsStore::shared(folder_->path() / "defaults.json");
    for (int n = 0; n < 250; ++n) {
      Clip clip;
      clip.uuid = Uuid::random();
      // One second apart, oldest first: clips_[249] has the newest date, base + 249, which is the
      // watermark expected after the first start.
      clip.createdAt = Date::fromSecondsSince1970(base + n);
      clip.modifiedAt = clip.createdAt;
      clip.kind = ClipKind::text;
      clip.previewText = "entry " + std::to_string(n);
      clip.fullText = clip.previewText;
      clip.byteSize = 8;
      // The hash depends on the number alone, so that a later save of a copy of clips_[5] is
      // recognised as the same content.
      clip.contentHash = "hash-" + std::to_string(n);
      // Only entry 10 starts pinned, which gives the unpin step something to change.
      clip.isPinned = n == 10;
      clips_.push_back(store_->save({clip, {}}));
    }
  }
  // The store goes before the folder because its database and blobs lie in it.
  static void TearDownTestSuite() {
    store_.reset();
    folder_.reset();
  }

  // The engine is read when the session is made, so a test can put a new one in place and get a
  // session with an empty log. The period of an hour keeps periodic passes out of the logs, and
  // the clock is read through the fixture, so it can be moved while a session runs.
  std::unique_ptr<TabrelSyncSession> makeSession() {
    auto repository = std::make_shared<DatabaseSyncRepository>(store_, std::vector<std::string>{}, defaults_);
    return std::make_unique<TabrelSyncSession>(
        engine, std::make_shared<DatabaseSyncSessionRepository>(repository, store_), defaults_,
        TabrelSyncSession::Options{[this] { return clock; }, std::chrono::hours(1)});
  }

  static constexpr double base = 1'700'000'000;
  static inline std::unique_ptr<pellary::testing::TemporaryDirectory> folder_;
  static inline std::shared_ptr<DatabaseClipStore> store_;
  static inline std::shared_ptr<DefaultsStore> defaults_;
  static inline std::vector<Clip> clips_;
  std::shared_ptr<FakeSyncEngine> engine = std::make_shared<FakeSyncEngine>();
  // Well after the newest entry at base + 249, so at first the watermark is set by the entries and
  // not held back by the clock.
  Date clock = Date::fromSecondsSince1970(base + 10'000);
};

// One running session is taken through several kinds of change, then a second session over the
// same store and defaults shows what is remembered on disk.
TEST_F(SyncSessionStoreTest, ChangesToOldEntriesReachTheCoordinatorAndTheWatermarkOutlivesARestart) {
  auto session = makeSession();
  await([&](auto done) { session->start(false, done); });
  EXPECT_EQ(engine->count("synchronize"), 1);
  // The watermark is the newest modification date handed over, not the time of the pass, which
  // would be base + 10'000.
  EXPECT_EQ(defaults_->number(TabrelSyncSession::watermarkKey), base + 249);

  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> expected;
  };
  // The 240th newest of 250 is clips_[10], well outside the newest 200.
  const std::vector<Step> steps = {
      {"nothing changed", [] {}, {}},
      {"unpin the 240th newest",
       [&] {
         // Read afresh from the store, so the update changes only the pin and the date. The new
         // date, base + 10'000, lies past the watermark of base + 249, which is what makes the
         // session find an entry this old.
         Clip clip = store_->clip(clips_[10].uuid).value().clip;
         clip.isPinned = false;
         clip.modifiedAt = clock;
         store_->update(clip);
       },
       {"upsert " + clips_[10].uuid.text(), "synchronize"}},
      {"a use of the 245th newest (the same content copied again)",
       [&] {
         // A new uuid with a known hash: the store keeps the existing entry and gives it the new
         // date, so the expected upsert names clips_[5] and not the new uuid.
         Clip again = clips_[5];
         again.uuid = Uuid::random();
         again.createdAt = clock + 1;
         again.modifiedAt = clock + 1;
         store_->save({again, {}});
       },
       {"upsert " + clips_[5].uuid.text(), "synchronize"}},
      {"a delete",
       [&] { store_->deleteClip(clips_[20].uuid, true); },
       {"delete " + clips_[20].uuid.text(), "synchronize"}},
  };
  // The steps build on each other in one session. The log is cleared before each, so an entry
  // handed over in an earlier step and sent again would show up as an unexpected line.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    engine->clearLog();
    step.change();
    await([&](auto done) { session->enqueueLocalChanges(done); });
    EXPECT_EQ(engine->log(), step.expected);
  }
  // The use is dated a second after the session's clock: the watermark stops
  // at the time of the read, never ahead of this computer's clock.
  EXPECT_EQ(defaults_->number(TabrelSyncSession::watermarkKey), clock.secondsSince1970);

  // A restart: the flag is set, so only what changed since the watermark (less
  // the minute of overlap), the tombstones and the settings go.
  session->stop();
  session.reset();
  engine = std::make_shared<FakeSyncEngine>();
  auto restarted = makeSession();
  // The new session has no memory of what was handed over, only the watermark. Its reading starts
  // at base + 10'000 - 60 = base + 9'940, so entries 10 and 5 go again, while the untouched ones,
  // base + 249 at the latest, stay out.
  await([&](auto done) { restarted->start(false, done); });
  EXPECT_EQ(engine->log(),
            (std::vector<std::string>{"start", "upsert " + clips_[10].uuid.text(), "upsert " + clips_[5].uuid.text(),
                                      "delete " + clips_[20].uuid.text(), "settings", "synchronize"}));
}

// A null message leaves the field as the status has it by default, so a case can tell no message
// from a given one.
TabrelSyncStatus makeStatus(TabrelSyncState state, std::optional<Date> lastSyncAt, std::int64_t local,
                            std::optional<std::int64_t> cloud, std::int64_t bytes, const char* message) {
  TabrelSyncStatus status;
  status.state = state;
  status.lastSyncAt = lastSyncAt;
  status.localCount = local;
  status.cloudCount = cloud;
  status.estimatedCloudBytes = bytes;
  if (message != nullptr) status.message = message;
  return status;
}

// An idle status can show in three ways. A message makes it waiting with that text, even after a
// sync; no message and no sync date make it waiting with the standard text; a date without a
// message makes it current.
TEST(SyncPresentationTest, StatusesShowAsTheSyncPageExpects) {
  using Kind = SyncActivityPresentation::Kind;
  const Date at = Date::fromSecondsSince1970(1'700'000'000);
  struct Case {
    const char* name;
    TabrelSyncStatus status;
    Kind kind;
    std::string message;
    // What the page should show as the size. An estimate of 0 becomes no value, while 1 and 10 are
    // passed on as they are.
    std::optional<std::int64_t> bytes;
  };
  const std::vector<Case> cases = {
      {"stopped", makeStatus(TabrelSyncState::stopped, at, 3, 4, 10, nullptr), Kind::stopped, "", 10},
      {"syncing", makeStatus(TabrelSyncState::syncing, at, 3, 4, 0, nullptr), Kind::synchronizing, "", std::nullopt},
      {"idle, never synced", makeStatus(TabrelSyncState::idle, std::nullopt, 0, std::nullopt, 0, nullptr),
       Kind::waiting, "Waiting for synchronization…", std::nullopt},
      {"idle with a message", makeStatus(TabrelSyncState::idle, at, 0, std::nullopt, 0, "Later"), Kind::waiting,
       "Later", std::nullopt},
      {"idle after a sync", makeStatus(TabrelSyncState::idle, at, 3, 4, 1, nullptr), Kind::current, "", 1},
      {"unavailable", makeStatus(TabrelSyncState::unavailable, std::nullopt, 0, std::nullopt, 0, nullptr),
       Kind::unavailable, "", std::nullopt},
      {"failed without message", makeStatus(TabrelSyncState::failed, std::nullopt, 0, std::nullopt, 0, nullptr),
       Kind::failed, "Synchronization failed", std::nullopt},
      {"failed with message", makeStatus(TabrelSyncState::failed, std::nullopt, 0, std::nullopt, 0, "No server"),
       Kind::failed, "No server", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SyncRuntimePresentation p = syncPresentation(c.status, TabrelKeyStatus::recoveryPhrase);
    EXPECT_EQ(p.activity.kind(), c.kind);
    EXPECT_EQ(p.activity.message(), c.message);
    EXPECT_EQ(p.estimatedCloudBytes, c.bytes);
    EXPECT_EQ(p.lastSyncAt, c.status.lastSyncAt);
    EXPECT_EQ(p.localEntryCount, c.status.localCount);
    EXPECT_EQ(p.cloudEntryCount, c.status.cloudCount);
    EXPECT_EQ(p.keyStatus, TabrelKeyStatus::recoveryPhrase);
  }
}

// Images are off and files are on, so image is the one excluded kind. The privacy categories are
// held back on top of that, and email is not among them.
TEST(SyncRuntimeConfigurationTest, PolicyFollowsTheSwitchesAndNeverSendsSecrets) {
  SyncSettingsState sync;
  sync.isEnabled = true;
  sync.syncImages = false;
  sync.syncFiles = true;
  sync.keepSettingsLocal = true;
  const SyncRuntimeConfiguration configuration = SyncRuntimeConfiguration::from(sync, "https://sync.example");
  const SyncSelectionPolicy policy = configuration.selectionPolicy();
  EXPECT_EQ(policy.excludedKinds, std::set<ClipKind>{ClipKind::image});
  EXPECT_EQ(policy.excludedCategories.size(), 8u);
  EXPECT_EQ(policy.excludedCategories.count(PrivacyCategory::email), 0u);
  // The switch is turned round on its way: keeping settings local means that they are not
  // synchronized.
  EXPECT_FALSE(policy.synchronizeSettings);
  // The address takes part in the comparison, so the same switches with another server count as
  // another configuration.
  EXPECT_NE(configuration, SyncRuntimeConfiguration::from(sync, "https://other.example"));
}

}  // namespace
}  // namespace pellary::app
