// Two computers on the test server: home A keeps a tabrel there; home B,
// with a key of its own, finds it, needs the recovery of A's key and links
// with A's 24 words, after which A's entries reach B. Words of a third
// tabrel fail and change nothing.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/launch/pellary_app_delegate.h"
#include "app/shell/sync/cloud_tabrel_link_error.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/support/cloud_test_database.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/sync_home.h"
#include "tests/support/temporary_directory.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::freshRecoveryPhrase;
using pellary::testing::PouchdbServer;
using pellary::testing::qt::waitFor;

// Puts one timestamp in all the date fields. Both characterCount and byteSize are the byte length
// of the text, so "written on A" gives 12 for each; with text outside ASCII the character count
// would come out higher than what a reader sees.
ClipPayload textClip(const std::string& text) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::now();
  clip.modifiedAt = clip.createdAt;
  clip.lastUsedAt = clip.createdAt;
  clip.kind = ClipKind::text;
  clip.previewText = text;
  clip.fullText = text;
  clip.characterCount = static_cast<std::int64_t>(text.size());
  clip.byteSize = static_cast<std::int64_t>(text.size());
  // The identifier is part of the hash, so two clips of equal text still differ in it.
  clip.contentHash = "hash of " + text + clip.uuid.text();
  return {clip, {{"public.utf8-plain-text", bytesFromString(text), std::nullopt}}};
}

// Computer B as the program runs it: its own key, its own encrypted store
// under its local root, the shell over the test server's zone.
struct ShellHome {
  explicit ShellHome(const std::string& zone, bool syncOn)
      : keyManager(std::make_shared<TabrelKeyManager>(
            std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt),
            std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt),
            std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>())),
        database(zone) {
    // The key has to be in place before the store is made, because the store is opened with keys
    // derived by the key manager. The phrase is fresh, so this home starts with a key that does
    // not open what A wrote.
    keyManager->restoreTabrelKey(freshRecoveryPhrase());
    store = std::make_shared<DatabaseClipStore>(
        folder.path() / "tabrel.sqlite", folder.path() / "blobs",
        keyManager->deriveLocalStorageKey(DerivedKeyPurpose::database, Bytes(32, 0x5a)),
        keyManager->deriveLocalStorageKey(DerivedKeyPurpose::blob, std::nullopt));
    // startRuntime below hands out this same runtime object, so its store must be set before
    // launch().
    runtime->setStore(store);
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
    settings.hasCompletedOnboarding = true;
    settings.sync.isEnabled = syncOn;
    // Written before the delegate exists, so that it starts as an onboarded computer with sync as
    // the test asked for.
    DefaultsSettingsStore(defaults, "pellary.settings.v1").save(encodeSettingsDocument(settings));

    PellaryAppDelegateDependencies dependencies;
    dependencies.defaults = defaults;
    dependencies.keyManager = keyManager;
    // The callback holds its own shared pointer to the runtime and does not depend on this object,
    // unlike connectSyncServer below, which captures this and reads its database and folder.
    dependencies.startRuntime = [runtime = runtime](const SettingsSnapshot&) -> std::shared_ptr<ShellRuntime> {
      return runtime;
    };
    dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnostics);
    dependencies.showsWindows = false;
    dependencies.syncServerURL = [](const SettingsSnapshot&) { return PouchdbServer::shared().url(); };
    dependencies.connectSyncServer = [this, zone](const std::string&) {
      SyncServerConnection connection;
      connection.database = database.database;
      connection.transport = {zone, folder.path() / "cloud-uploads"};
      return connection;
    };
    // This period fits 200 times into the 60 s the tests allow for an entry to arrive.
    dependencies.syncSessionOptions.period = 300ms;
    delegate = std::make_unique<PellaryAppDelegate>(std::move(dependencies));
    // Connected before launch(), so a look begun during the launch is counted too.
    QObject::connect(&delegate->cloudLinking(), &CloudTabrelLinking::cloudDiscoveryFinished, [this] { ++looks; });
    delegate->launch();
  }
  // The delegate's callbacks point into this object, so it is stopped and destroyed here while the
  // folder, the database and the stream are still alive.
  ~ShellHome() {
    delegate->quit();
    delegate.reset();
  }

  // Starts a look and runs the event loop until the counter rises; false after 30 s. The count is
  // taken before the call, so a look that ended within the call would not be missed.
  bool look() {
    const int before = looks;
    delegate->cloudLinking().discoverCloudTabrel();
    return waitFor([&] { return looks > before; }, 30s);
  }
  // Empty for success, else the error's type.
  std::optional<std::string> link(const std::vector<std::string>& words) {
    // Shared with the callback, which may still come after the wait below has given up and this
    // function has returned.
    auto result = std::make_shared<std::optional<std::string>>();
    delegate->cloudLinking().linkCloudTabrel(words, [result](std::exception_ptr error) {
      if (!error) {
        *result = "";
        return;
      }
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        *result = ShellDiagnostics::errorTypeName(e);
      }
    });
    // The wait's own result is not needed: after a timeout the value is still missing, and a
    // missing value does not equal the "" of success, so callers comparing with "" fail as they
    // should.
    waitFor([&] { return result->has_value(); }, 30s);
    return *result;
  }

  pellary::testing::TemporaryDirectory folder{"pellary-shell-home"};
  std::shared_ptr<TabrelKeyManager> keyManager;
  pellary::testing::CloudTestDatabase database;
  std::shared_ptr<DatabaseClipStore> store;
  std::shared_ptr<testing::FakeShellRuntime> runtime = std::make_shared<testing::FakeShellRuntime>();
  std::shared_ptr<DefaultsStore> defaults;
  std::ostringstream diagnostics;
  int looks = 0;
  // Declared last, so that it is also the first member to go if it has not been reset.
  std::unique_ptr<PellaryAppDelegate> delegate;
};

class CloudTabrelLinkingIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  // Home A with one entry on the server.
  void fillHomeA() {
    a.coordinator->start();
    // The clip goes into A's store first; the queued change carries just its identifier.
    a.coordinator->enqueue(SyncChange::upsert(a.store->save(textClip("written on A")).uuid));
    a.coordinator->synchronize();
  }

  std::string zone = PouchdbServer::shared().freshDatabaseName();
  std::vector<std::string> phraseA = freshRecoveryPhrase();
  // Built from the zone and the phrase, which therefore have to be declared above it.
  pellary::testing::SyncHome a{zone, phraseA};
};

// Sync is off on B, so the test asks for the look itself and follows the whole way from discovery
// through a refused link to a working one.
TEST_F(CloudTabrelLinkingIntegrationTest, AHomeWithItsOwnKeyLinksWithTheOtherHomesWords) {
  fillHomeA();
  ShellHome b(zone, false);
  ASSERT_TRUE(waitFor([&] { return b.delegate->runtimeStart().state().phase == RuntimeStartPhase::running; }));
  ASSERT_TRUE(b.look());
  ui::SettingsViewModel& settings = *b.delegate->settingsModel();
  ASSERT_TRUE(settings.cloudRecoveryRequired()) << b.diagnostics.str();
  EXPECT_EQ(settings.syncPresentation().activity.message(), CloudTabrelLinkError::recoveryRequiredMessage);

  // A third tabrel's words fail at the record and change nothing.
  const Bytes ownKey = b.keyManager->loadOrCreateTabrelKey().bytes;
  // A fresh phrase is well formed but belongs to neither home, so the failure expected is that of
  // decrypting A's record, not of reading the words.
  const std::optional<std::string> refused = b.link(freshRecoveryPhrase());
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("CryptoAuthenticationFailure"), std::string::npos) << *refused;
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print the key bytes on a failure.
  EXPECT_TRUE(b.keyManager->loadOrCreateTabrelKey().bytes == ownKey);
  EXPECT_TRUE(settings.cloudRecoveryRequired());
  EXPECT_FALSE(settings.snapshot().sync.isEnabled);

  // A's words: B takes A's key and syncs, and A's entry arrives.
  EXPECT_EQ(b.link(phraseA), "");
  EXPECT_TRUE(b.keyManager->loadOrCreateTabrelKey().bytes == TabrelKeyManager::recoveredTabrelKey(phraseA).bytes);
  EXPECT_FALSE(settings.cloudRecoveryRequired());
  EXPECT_TRUE(settings.snapshot().sync.isEnabled);
  ASSERT_TRUE(waitFor([&] { return b.store->allClipUUIDs().size() == 1; }, 60s)) << b.diagnostics.str();
  // One entry could be any entry; equal identifiers show that it is the one saved on A.
  EXPECT_EQ(b.store->allClipUUIDs(), a.store->allClipUUIDs());

  // The next look finds a tabrel that opens.
  ASSERT_TRUE(b.look());
  EXPECT_FALSE(settings.cloudRecoveryRequired());
}

// Here sync is on from the start and the test asks for no look: B has to come upon A's tabrel
// while running, and recovery then starts from there.
TEST_F(CloudTabrelLinkingIntegrationTest, TheSyncStackMeetingTheOtherKeyTakesItselfDown) {
  fillHomeA();
  ShellHome b(zone, true);
  ui::SettingsViewModel& settings = *b.delegate->settingsModel();
  ASSERT_TRUE(waitFor([&] { return settings.cloudRecoveryRequired(); }, 60s)) << b.diagnostics.str();
  EXPECT_TRUE(b.delegate->cloudLinking().hasCloudRecoveryRecord());
  // The session may end a little after the recovery flag is set, so this is waited for.
  EXPECT_TRUE(waitFor([&] { return !b.delegate->sync().session(); }));
  EXPECT_EQ(settings.syncPresentation().activity.message(), CloudTabrelLinkError::recoveryRequiredMessage);
  EXPECT_TRUE(b.store->allClipUUIDs().empty());
  // No look came from the test, so the link relies on the record kept when recovery was reported.
  EXPECT_EQ(b.link(phraseA), "");
  ASSERT_TRUE(waitFor([&] { return b.store->allClipUUIDs().size() == 1; }, 60s)) << b.diagnostics.str();
}

}  // namespace
}  // namespace pellary::app
