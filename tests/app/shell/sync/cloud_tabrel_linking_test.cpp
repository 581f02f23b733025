// Discovery of a tabrel of another computer on the sync server and the link
// to it, on the delegate over an in-memory server, in-memory key stores and
// a fake runtime. Recovery phrases and keys are compared without printing.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/foundation/pellary_application_error.h"
#include "app/shell/launch/pellary_app_delegate.h"
#include "app/shell/sync/cloud_tabrel_link_error.h"
#include "app/shell/windows/cloud_tabrel_recovery_window.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/sync/cloud_payload_cipher.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/in_memory_cloud_database.h"
#include "tests/support/sync_home.h"
#include "tests/support/temporary_directory.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::freshRecoveryPhrase;
using pellary::testing::qt::waitFor;
using testing::FakeShellRuntime;

// The tests open no connection to this address, as connectSyncServer ignores its argument and
// returns the in-memory database. What counts is that the text is not empty: one test clears it to
// stand for a computer without a sync server.
constexpr const char* serverAddress = "http://127.0.0.1:5984";

// A record of a tabrel whose key the words carry.
EncryptedCloudRecord sealedUnder(const std::vector<std::string>& words) {
  // The tests depend on which key opens the record, not on what is in it, so a tombstone of a
  // random identifier is enough. Two calls with the same words give two different records under
  // one key.
  const CloudPayloadCipher cipher(TabrelKeyManager::recoveredTabrelKey(words), std::make_shared<OpenSslCryptoBox>());
  return cipher.seal(SyncTombstonePayload{Uuid::random(), Date::now()});
}

// Puts one space between words and none at the ends, so {"a", "b"} becomes "a b" and an empty list
// gives an empty text. The hash check of the excluded phrase relies on this exact form.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// How a link or connection ended: empty for success, else the error's text.
struct Outcome {
  // Held by a shared pointer that the completion copies, so a late callback still has a promise to
  // fill after the Outcome is gone. It must be declared before the future, which is taken from it.
  std::shared_ptr<std::promise<std::string>> promise = std::make_shared<std::promise<std::string>>();
  std::shared_future<std::string> result = promise->get_future().share();

  CloudTabrelLinking::CloudLinkCompletion completion() {
    // A promise takes one value, and a second set_value throws std::future_error. An Outcome
    // therefore serves a single link.
    return [promise = promise](std::exception_ptr error) {
      if (!error) {
        promise->set_value("");
        return;
      }
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        promise->set_value(std::string(ShellDiagnostics::errorTypeName(e)) + ": " + e.what());
      }
    };
  }
  // Waits with the event loop running.
  std::optional<std::string> get() {
    // Asks the future without blocking, because the completion may need the event loop of this
    // very thread. No value after 10 s means that the completion did not come, which differs from
    // the empty text of success.
    if (!waitFor([&] { return result.wait_for(0s) == std::future_status::ready; }, 10s)) return std::nullopt;
    return result.get();
  }
};

// Holds what the delegate is built from, so a test can prepare keys, defaults and server before
// launch() and inspect them afterwards. The gate at the end lets a test stop one connection
// halfway while its own thread goes on.
class CloudTabrelLinkingTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    // Made here and not in launch(), so a test can put values in the defaults before the delegate
    // starts.
    defaults = DefaultsStore::shared(folder.path() / "defaults.json");
  }
  // The wait in connectSyncServer has no time limit. A connection still held when a test ends
  // early is released here, before the mutex and the condition variable are destroyed.
  void TearDown() override { openGate(); }

  // This computer's key stores; a failing one fails every operation.
  void makeKeys(std::optional<QATabrelKeyStoreFailure> primaryFailure = std::nullopt,
                std::optional<Bytes> localRoot = std::nullopt,
                std::optional<QATabrelKeyStoreFailure> localFailure = std::nullopt) {
    // Replaces both stores and the manager over them. A test calling this before launch() has to
    // provide the key as well, because launch() restores ownPhrase just when there is no manager
    // yet.
    primaryKeys = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, primaryFailure);
    localKeys = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::move(localRoot), localFailure);
    keyManager = std::make_shared<TabrelKeyManager>(primaryKeys, localKeys, std::make_shared<OpenSslCryptoBox>(),
                                                    std::make_shared<SystemSecureRandomGenerator>());
  }

  // An onboarded computer with its own key and the runtime started; looks
  // come every `discoveryInterval` when one is given.
  std::unique_ptr<PellaryAppDelegate> launch(bool syncOn = false, bool onboarded = true,
                                             std::optional<std::chrono::milliseconds> discoveryInterval = {}) {
    // An existing manager is kept, so later launches in one test go on with the key that the
    // earlier ones left.
    if (!keyManager) {
      makeKeys();
      keyManager->restoreTabrelKey(ownPhrase);
    }
    SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
    settings.hasCompletedOnboarding = onboarded;
    settings.sync.isEnabled = syncOn;
    // Written at every launch, over whatever an earlier delegate of the same test saved in these
    // defaults.
    DefaultsSettingsStore(defaults, "pellary.settings.v1").save(encodeSettingsDocument(settings));

    PellaryAppDelegateDependencies dependencies;
    dependencies.defaults = defaults;
    dependencies.keyManager = keyManager;
    // Reads the member when called, so a test may put a new runtime in place between two launches.
    dependencies.startRuntime = [this](const SettingsSnapshot&) -> std::shared_ptr<ShellRuntime> { return runtime; };
    dependencies.diagnostics = diagnostics;
    dependencies.showsWindows = false;
    // The address is read anew at each call and under the lock, as the caller may be on another
    // thread.
    dependencies.syncServerURL = [this](const SettingsSnapshot&) {
      std::lock_guard lock(mutex);
      return serverURL;
    };
    dependencies.connectSyncServer = [this](const std::string&) {
      {
        std::unique_lock lock(mutex);
        ++connects;
        // Cleared before waiting, so one connection is held and later ones pass. Setting held
        // wakes waitUntilHeld(), and the wait gives up the mutex, so the test can go on and call
        // openGate().
        if (holdNextConnect) {
          holdNextConnect = false;
          held = true;
          gateChanged.notify_all();
          gateChanged.wait(lock, [this] { return !held; });
        }
      }
      SyncServerConnection connection;
      connection.database = database;
      connection.transport = {"tabrel", folder.path() / "uploads"};
      return connection;
    };
    // Without an interval the delegate's own default stays in force.
    if (discoveryInterval) dependencies.cloudDiscoveryInterval = *discoveryInterval;
    auto delegate = std::make_unique<PellaryAppDelegate>(std::move(dependencies));
    // The signals are connected before launch(), so looks, windows and prompts that come during
    // the launch are counted as well.
    QObject::connect(&delegate->cloudLinking(), &CloudTabrelLinking::cloudDiscoveryFinished, [this] { ++looks; });
    QObject::connect(&delegate->cloudLinking(), &CloudTabrelLinking::cloudRecoveryWindowShown,
                     [this] { ++windowShows; });
    QObject::connect(&delegate->cloudLinking(), &CloudTabrelLinking::cloudRecoveryPrompted, [this] { ++prompts; });
    delegate->launch();
    // A computer that is not onboarded starts no runtime, so waiting for the running phase would
    // fail there.
    if (onboarded) {
      EXPECT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::running; }));
    }
    return delegate;
  }

  // One look, waited for.
  void look(PellaryAppDelegate& delegate) {
    // Taken before the call, so that a look ending at once is still seen as a rise.
    const int before = looks.load();
    delegate.cloudLinking().discoverCloudTabrel();
    EXPECT_TRUE(waitFor([&] { return looks.load() > before; })) << diagnosticsOutput.str();
  }

  // A record of that tabrel on the server, written by another computer.
  void plant(const EncryptedCloudRecord& record) {
    // A second transport over the same database, with its own sync state and upload folder, so the
    // delegate's side has no trace of having written the record.
    auto writer = CouchSyncTransport::make(database, std::make_shared<pellary::testing::InMemorySyncStateStore>(),
                                           {"tabrel", folder.path() / "other-uploads"});
    // The zone is the same "tabrel" that launch() gives its connection; the record has to lie
    // there to be found.
    database->putAsAnotherComputer(writer->makeRecord(record, CloudRecordID{"deleted-" + record.identifier, "tabrel"}));
  }

  bool keyIs(const std::vector<std::string>& words) {
    // Only the outcome of the comparison leaves this method, so a failed expectation prints true
    // or false and no key bytes.
    return keyManager->loadOrCreateTabrelKey().bytes == TabrelKeyManager::recoveredTabrelKey(words).bytes;
  }

  void waitUntilHeld() {
    // Blocks without running the event loop, so it works just for a connection made on another
    // thread. It gives up after 5 s.
    std::unique_lock lock(mutex);
    gateChanged.wait_for(lock, 5s, [this] { return held; });
  }
  void openGate() {
    {
      // The flag changes under the mutex, so a waiter cannot check it and then miss the wake-up.
      // With nothing held this has no effect.
      std::lock_guard lock(mutex);
      held = false;
    }
    gateChanged.notify_all();
  }

  pellary::testing::TemporaryDirectory folder;
  std::shared_ptr<DefaultsStore> defaults;
  std::shared_ptr<FakeShellRuntime> runtime = std::make_shared<FakeShellRuntime>();
  // Keeps its cache inside the folder, which must therefore be declared earlier.
  std::shared_ptr<pellary::testing::InMemoryCloudDatabase> database =
      std::make_shared<pellary::testing::InMemoryCloudDatabase>("tabrel", folder.path() / "cache");
  std::shared_ptr<QAInMemoryTabrelKeyStore> primaryKeys;
  std::shared_ptr<QAInMemoryTabrelKeyStore> localKeys;
  std::shared_ptr<TabrelKeyManager> keyManager;
  // Both phrases are made anew for every test and are independent, so a record sealed under one
  // does not open with the key of the other.
  const std::vector<std::string> ownPhrase = freshRecoveryPhrase();
  const std::vector<std::string> otherPhrase = freshRecoveryPhrase();
  std::ostringstream diagnosticsOutput;
  std::shared_ptr<ShellDiagnostics> diagnostics = std::make_shared<ShellDiagnostics>(diagnosticsOutput);
  std::atomic<int> looks{0};
  int windowShows = 0;
  int prompts = 0;

  std::mutex mutex;
  std::condition_variable gateChanged;
  std::string serverURL = serverAddress;
  int connects = 0;
  bool holdNextConnect = false;
  bool held = false;
};

// Each block takes away one condition while a tabrel of another key lies on the server. A look
// that got through would connect and find it, so a connection count of 0 shows that none was
// begun.
TEST_F(CloudTabrelLinkingTest, DiscoveryLooksOnlyAfterOnboardingWithARuntimeAServerAndNoRecoveryPending) {
  plant(sealedUnder(otherPhrase));
  {
    SCOPED_TRACE("onboarding not complete: no runtime");
    auto delegate = launch(false, false);
    delegate->cloudLinking().discoverCloudTabrel();
    // No signal tells that nothing happened. The condition is never true, so the event loop runs
    // for the full 100 ms and a look begun by mistake has time to show itself.
    waitFor([] { return false; }, 100ms);
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(delegate->settingsModel()->cloudRecoveryRequired());
  }
  {
    SCOPED_TRACE("no sync server");
    serverURL.clear();
    auto delegate = launch();
    delegate->cloudLinking().discoverCloudTabrel();
    waitFor([] { return false; }, 100ms);
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(delegate->settingsModel()->cloudRecoveryRequired());
    // Put back so that in the next block the pending recovery is the one reason left for not
    // looking.
    serverURL = serverAddress;
  }
  {
    SCOPED_TRACE("recovery already pending");
    auto delegate = launch();
    // The flag alone, without a kept record, is enough to hold discovery back.
    delegate->settingsModel()->setCloudRecoveryRequired(true);
    delegate->cloudLinking().discoverCloudTabrel();
    waitFor([] { return false; }, 100ms);
    EXPECT_EQ(connects, 0);
  }
}

TEST_F(CloudTabrelLinkingTest, AnEmptyServerChangesNothing) {
  auto delegate = launch();
  look(*delegate);
  // Shows that the look did reach the server, so the unchanged state below comes from finding
  // nothing there.
  EXPECT_EQ(connects, 1);
  EXPECT_FALSE(delegate->settingsModel()->cloudTabrelAvailable());
  EXPECT_FALSE(delegate->settingsModel()->cloudRecoveryRequired());
  EXPECT_EQ(windowShows, 0);
}

TEST_F(CloudTabrelLinkingTest, ATabrelOfThisKeyIsOfferedOnceWithSyncOffAndConnectsWithoutWords) {
  plant(sealedUnder(ownPhrase));
  // The content does not matter here; the test checks at the end that connecting has removed the
  // entry.
  defaults->set("cloudKitSyncEngineState.v1", DefaultsValue::fromData(Bytes{1, 2, 3}));
  auto delegate = launch();
  look(*delegate);
  EXPECT_TRUE(delegate->settingsModel()->cloudTabrelAvailable());
  EXPECT_FALSE(delegate->settingsModel()->cloudRecoveryRequired());
  EXPECT_EQ(windowShows, 1);
  EXPECT_TRUE(delegate->cloudLinking().hasOfferedCloudConnection());
  // The offer is also noted in the defaults and not just in memory.
  EXPECT_EQ(defaults->boolean(cloudConnectionOfferedKey), true);
  ASSERT_TRUE(delegate->cloudLinking().recoveryWindow());
  EXPECT_TRUE(delegate->cloudLinking().recoveryWindow()->viewModel()->keyIsAvailable());

  // Offered once: the window does not open by itself again.
  delegate->cloudLinking().recoveryWindow()->viewModel()->later();
  // The tabrel is still there and sync still off, as at the first look; the noted offer is what
  // keeps the window shut.
  look(*delegate);
  EXPECT_EQ(windowShows, 1);
  EXPECT_FALSE(delegate->cloudLinking().recoveryWindow()->isOpen());

  // "Connect" in the window: sync on, from scratch, and the window goes.
  delegate->cloudLinking().showCloudRecoveryWindow();
  CloudTabrelRecoveryViewModel* model = delegate->cloudLinking().recoveryWindow()->viewModel();
  // No phrase is set first: the key already held opens the tabrel, as keyIsAvailable() showed.
  model->connectTabrel();
  ASSERT_TRUE(waitFor([&] { return delegate->settingsModel()->snapshot().sync.isEnabled; }));
  // The window goes together with its view model, so the model pointer is not used beyond this
  // point.
  EXPECT_TRUE(waitFor([&] { return !delegate->cloudLinking().recoveryWindow(); }));
  EXPECT_FALSE(delegate->settingsModel()->cloudTabrelAvailable());
  // The value must be stored as false. A missing one would fail here, since an empty optional does
  // not equal false.
  EXPECT_EQ(defaults->boolean(TabrelSyncSession::bootstrapKey), false);
  EXPECT_FALSE(defaults->value("cloudKitSyncEngineState.v1").has_value()) << "client state cleared";
  EXPECT_TRUE(keyIs(ownPhrase));
}

TEST_F(CloudTabrelLinkingTest, ATabrelOfThisKeyWithSyncOnChangesNothing) {
  plant(sealedUnder(ownPhrase));
  auto delegate = launch(true);
  look(*delegate);
  EXPECT_FALSE(delegate->settingsModel()->cloudTabrelAvailable());
  EXPECT_EQ(windowShows, 0);
  // With sync already on there is nothing to offer, and the single offer is not used up.
  EXPECT_FALSE(delegate->cloudLinking().hasOfferedCloudConnection());
  EXPECT_FALSE(defaults->boolean(cloudConnectionOfferedKey).has_value());
}

TEST_F(CloudTabrelLinkingTest, ATabrelOfAnotherKeyTakesSyncDownShowsTheRecoveryTextAndAsksOnce) {
  plant(sealedUnder(otherPhrase));
  auto delegate = launch(true);
  // There has to be a stack before the look; otherwise the check further down that it is gone
  // would pass without anything having been taken down.
  ASSERT_TRUE(waitFor([&] { return delegate->sync().configuration().has_value(); }));
  look(*delegate);
  ui::SettingsViewModel& model = *delegate->settingsModel();
  EXPECT_TRUE(model.cloudRecoveryRequired());
  EXPECT_TRUE(delegate->cloudLinking().hasCloudRecoveryRecord());
  EXPECT_EQ(model.syncPresentation().activity,
            SyncActivityPresentation::waiting(CloudTabrelLinkError::recoveryRequiredMessage));
  // The line above compares with the constant; this one fixes the wording that the user reads.
  EXPECT_EQ(model.syncPresentation().activity.message(),
            "A tabrel from another computer was found. Enter its 24-word Tabrel Key to connect this computer.");
  // The stack may come down after the look has ended, so this is waited for.
  EXPECT_TRUE(waitFor([&] { return !delegate->sync().configuration().has_value() && !delegate->sync().session(); }))
      << "the stack is down";
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(windowShows, 1);
  ASSERT_TRUE(delegate->cloudLinking().recoveryWindow());
  EXPECT_FALSE(delegate->cloudLinking().recoveryWindow()->viewModel()->keyIsAvailable());
  EXPECT_EQ(defaults->boolean(cloudRecoveryPromptedKey), true);

  // Reported again (by the sync stack, say): ignored.
  delegate->cloudLinking().handleCloudRecoveryRequired(sealedUnder(otherPhrase));
  delegate->settingsApplication().apply();
  waitFor([] { return false; }, 100ms);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(windowShows, 1);
  EXPECT_FALSE(delegate->sync().configuration().has_value()) << "nothing is built while recovery is pending";

  // While recovery is pending discovery does nothing.
  const int before = connects;
  delegate->cloudLinking().discoverCloudTabrel();
  waitFor([] { return false; }, 100ms);
  EXPECT_EQ(connects, before);
}

TEST_F(CloudTabrelLinkingTest, WordsThatDoNotOpenTheKeptRecordChangeNothing) {
  // It has the usual number of words, so the refusal does not come from their count.
  std::vector<std::string> notAPhrase(24, "abandon");
  const std::vector<std::string> thirdPhrase = freshRecoveryPhrase();
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* errorType;
  };
  const std::vector<Case> cases = {
      {"a third tabrel's words", thirdPhrase, "CryptoAuthenticationFailure"},
      {"words of no key", notAPhrase, ""},
  };
  auto delegate = launch(true);
  // Hands the record over directly, as the sync stack would, so nothing has to lie on the server.
  delegate->cloudLinking().handleCloudRecoveryRequired(sealedUnder(otherPhrase));
  const std::uint64_t generation = delegate->cloudLinking().cloudRecoveryGeneration();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome;
    delegate->cloudLinking().linkCloudTabrel(c.words, outcome.completion());
    const std::optional<std::string> error = outcome.get();
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    // An empty type means that any error will do, as for the words of no key.
    if (*c.errorType) {
      EXPECT_NE(error->find(c.errorType), std::string::npos) << *error;
    }
    EXPECT_TRUE(keyIs(ownPhrase));
    EXPECT_TRUE(delegate->settingsModel()->cloudRecoveryRequired());
    EXPECT_TRUE(delegate->cloudLinking().hasCloudRecoveryRecord());
    EXPECT_FALSE(delegate->cloudLinking().isRestoringCloudTabrel());
    // The generation stays the same because the words fail at the kept record, before the
    // replacing of the key begins. A link that fails later does raise it, as a test below shows.
    EXPECT_EQ(delegate->cloudLinking().cloudRecoveryGeneration(), generation);
    EXPECT_EQ(runtime->count("excludeRecoveryPhrase"), 0);
    EXPECT_FALSE(defaults->boolean(TabrelSyncSession::bootstrapKey).has_value());
  }
  // No words may appear in what the shell reports.
  for (const std::string& word : thirdPhrase) {
    // The spaces on both sides keep a short word from matching inside a longer one: " act " is not
    // found in "active".
    EXPECT_EQ(diagnosticsOutput.str().find(" " + word + " "), std::string::npos);
  }
}

// There is no record to try the words on, so the link ends with an error even though the phrase is
// a proper one. The expected text is taken from the error class itself, so a new wording does not
// break the test.
TEST_F(CloudTabrelLinkingTest, WithoutAKeptRecordALinkIsRefused) {
  auto delegate = launch();
  Outcome outcome;
  delegate->cloudLinking().linkCloudTabrel(otherPhrase, outcome.completion());
  const std::optional<std::string> error = outcome.get();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find(PellaryApplicationError(PellaryApplicationErrorCode::cloudTabrelUnavailable).what()),
            std::string::npos)
      << *error;
}

TEST_F(CloudTabrelLinkingTest, TheRightWordsReplaceTheKeyClearTheStateAndTurnSyncOn) {
  defaults->set("cloudKitSyncEngineState.v1", DefaultsValue::fromData(Bytes{1, 2, 3}));
  // Starts as true, so that the false expected at the end can only come from the link.
  defaults->set(TabrelSyncSession::bootstrapKey, DefaultsValue::fromBoolean(true));
  plant(sealedUnder(otherPhrase));
  auto delegate = launch();
  look(*delegate);
  ASSERT_TRUE(delegate->settingsModel()->cloudRecoveryRequired());
  ASSERT_TRUE(delegate->cloudLinking().recoveryWindow());
  const std::uint64_t generation = delegate->cloudLinking().cloudRecoveryGeneration();
  // The launch may have applied the settings already, so a further application is recognised by a
  // larger count.
  const std::size_t applicationsBefore = runtime->applications().size();

  // Through the window, as the user does it: capitals and new lines.
  CloudTabrelRecoveryViewModel* model = delegate->cloudLinking().recoveryWindow()->viewModel();
  // Turns "one two" into "ONE" and "TWO" on separate lines; the window has to bring this back to
  // the plain phrase before the words can open the record.
  model->setPhrase(QString::fromStdString(joined(otherPhrase)).toUpper().replace(' ', '\n'));
  model->connectTabrel();
  ASSERT_TRUE(waitFor([&] { return !delegate->settingsModel()->cloudRecoveryRequired(); }, 10s))
      << diagnosticsOutput.str();
  EXPECT_TRUE(keyIs(otherPhrase));
  // One link raises the generation by one, which marks older looks as out of date.
  EXPECT_EQ(delegate->cloudLinking().cloudRecoveryGeneration(), generation + 1);
  EXPECT_FALSE(delegate->cloudLinking().isRestoringCloudTabrel());
  EXPECT_FALSE(delegate->cloudLinking().hasCloudRecoveryRecord());
  EXPECT_FALSE(delegate->settingsModel()->cloudTabrelAvailable());
  EXPECT_TRUE(delegate->settingsModel()->snapshot().sync.isEnabled);
  EXPECT_EQ(defaults->boolean(TabrelSyncSession::bootstrapKey), false);
  EXPECT_FALSE(defaults->value("cloudKitSyncEngineState.v1").has_value()) << "client state cleared";
  ASSERT_EQ(runtime->excludedPhraseHashes().size(), 1u);
  // The runtime keeps a hash, so no words show in a failure. It equals the hash of the
  // small-letter text with single spaces, which proves that the typed form was normalised before
  // it was handed on.
  EXPECT_EQ(runtime->excludedPhraseHashes().front(), std::hash<std::string>{}(joined(otherPhrase)));
  EXPECT_TRUE(waitFor([&] { return !delegate->cloudLinking().recoveryWindow(); })) << "the window goes after a link";
  // The local storage keeps its own root: the data on disk stays readable.
  ASSERT_TRUE(localKeys->value(TabrelKeyStorageLocation::local).has_value());
  // launch() makes the local store without a root, so the value found was put there by the key
  // manager, and it equals the old key and not the one just linked.
  EXPECT_TRUE(*localKeys->value(TabrelKeyStorageLocation::local) ==
              TabrelKeyManager::recoveredTabrelKey(ownPhrase).bytes);

  // The settings were applied again, and the stack is built for sync on.
  EXPECT_TRUE(waitFor([&] { return runtime->applications().size() > applicationsBefore; }));
  // There may be no configuration while the stack is rebuilt, so both its presence and its content
  // are waited for.
  EXPECT_TRUE(waitFor([&] {
    auto configuration = delegate->sync().configuration();
    return configuration && configuration->isEnabled;
  }));

  // The next look finds the tabrel opens with the key now held.
  look(*delegate);
  EXPECT_FALSE(delegate->settingsModel()->cloudRecoveryRequired());
}

// Breaks the link at one stage after another. The checks show the order: the local root is
// secured, the phrase is excluded from the history, the key is replaced and then the client state
// is cleared. In every case the record and the pending flag must remain, so that the words can be
// entered again.
TEST_F(CloudTabrelLinkingTest, ALinkFailingWhileReplacingTheKeyLeavesRecoveryPendingForAnotherTry) {
  enum class Step { localRoot, restore, clientState };
  struct Case {
    const char* name;
    Step step;
  };
  for (const Case& c : {Case{"the local storage root", Step::localRoot}, Case{"the key restore", Step::restore},
                        Case{"the client state", Step::clientState}}) {
    SCOPED_TRACE(c.name);
    // Serves as the local root in the restore case, so that the link gets past the first stage and
    // fails at writing the key.
    const Bytes ownKey = TabrelKeyManager::recoveredTabrelKey(ownPhrase).bytes;
    switch (c.step) {
      case Step::localRoot:
        // The key is there; its local copy cannot be made.
        makeKeys(std::nullopt, std::nullopt, QATabrelKeyStoreFailure::allStorageUnavailable);
        keyManager->restoreTabrelKey(ownPhrase);
        break;
      case Step::restore:
        // The local root is there; no key can be written.
        makeKeys(QATabrelKeyStoreFailure::allStorageUnavailable, ownKey);
        break;
      case Step::clientState:
        makeKeys();
        keyManager->restoreTabrelKey(ownPhrase);
        break;
    }
    defaults->set("cloudKitSyncEngineState.v1", DefaultsValue::fromData(Bytes{1, 2, 3}));
    auto delegate = launch(true);
    delegate->cloudLinking().handleCloudRecoveryRequired(sealedUnder(otherPhrase));
    const std::uint64_t generation = delegate->cloudLinking().cloudRecoveryGeneration();
    const std::filesystem::path file = defaults->path();
    if (c.step == Step::clientState) {
      // The defaults file can no longer be replaced.
      std::filesystem::rename(file, folder.path() / "defaults.saved");
      std::filesystem::create_directories(file / "blocked");
    }

    Outcome outcome;
    delegate->cloudLinking().linkCloudTabrel(otherPhrase, outcome.completion());
    const std::optional<std::string> error = outcome.get();
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    EXPECT_FALSE(delegate->cloudLinking().isRestoringCloudTabrel());
    // The words did open the record here, so the replacing had begun and the generation rose
    // although the link failed.
    EXPECT_EQ(delegate->cloudLinking().cloudRecoveryGeneration(), generation + 1);
    EXPECT_TRUE(delegate->settingsModel()->cloudRecoveryRequired());
    EXPECT_TRUE(delegate->cloudLinking().hasCloudRecoveryRecord());
    EXPECT_FALSE(delegate->sync().session());
    EXPECT_FALSE(delegate->sync().configuration().has_value());
    // With the local root missing the link stops before the phrase reaches the runtime, giving 0;
    // in the other two cases it has been passed on once.
    EXPECT_EQ(runtime->count("excludeRecoveryPhrase"), c.step == Step::localRoot ? 0 : 1);
    if (c.step == Step::clientState) {
      EXPECT_TRUE(keyIs(otherPhrase)) << "what was done stays done";
      // The directory has to go before the saved file can return to its path for the next round.
      std::filesystem::remove_all(file);
      std::filesystem::rename(folder.path() / "defaults.saved", file);
    }
    // The delegate goes before its runtime is replaced. The new runtime starts with a call count
    // of 0, so the check above counts the calls of one round.
    delegate.reset();
    runtime = std::make_shared<FakeShellRuntime>();
  }
}

TEST_F(CloudTabrelLinkingTest, ALookBegunBeforeALinkIsDroppedWhenItEnds) {
  // The server holds a third tabrel: a look would ask for recovery again.
  plant(sealedUnder(freshRecoveryPhrase()));
  auto delegate = launch();
  {
    std::lock_guard lock(mutex);
    // The next connection will be that of the look below, which then stands still inside
    // connectSyncServer.
    holdNextConnect = true;
  }
  delegate->cloudLinking().discoverCloudTabrel();
  // Past this point the look has begun but has no result, which is the state the link must
  // overtake.
  waitUntilHeld();

  // Meanwhile the sync stack met the other computer's tabrel, and its words came.
  delegate->cloudLinking().handleCloudRecoveryRequired(sealedUnder(otherPhrase));
  Outcome outcome;
  delegate->cloudLinking().linkCloudTabrel(otherPhrase, outcome.completion());
  // An outcome that did not come is an empty optional and not an empty text, so it fails here as
  // well.
  ASSERT_EQ(outcome.get(), std::string());
  ASSERT_FALSE(delegate->settingsModel()->cloudRecoveryRequired());

  const int before = looks.load();
  openGate();
  // A look whose result is dropped still reports its end, so the test can wait for it.
  ASSERT_TRUE(waitFor([&] { return looks.load() > before; }));
  // The third tabrel does not open with the key just linked. Had the result been used, recovery
  // would be pending again.
  EXPECT_FALSE(delegate->settingsModel()->cloudRecoveryRequired()) << "the stale result was dropped";
  EXPECT_FALSE(delegate->cloudLinking().hasCloudRecoveryRecord());
}

TEST_F(CloudTabrelLinkingTest, AFailureOfTheServerIsReportedOnceUntilItChanges) {
  auto delegate = launch();
  // Adds up the counts and not the entries, so a repeat folded into an existing entry would show
  // too.
  auto cloudEntries = [&] {
    int count = 0;
    for (const ShellDiagnostic& entry : diagnostics->entries()) {
      if (entry.source == "cloud discovery") count += static_cast<int>(entry.count);
    }
    return count;
  };
  for (int n = 0; n < 3; ++n) {
    // Sets up one failure for each look. Three looks with the same error must leave a single
    // report.
    database->failNext("account", CloudError(cloud_error_code::networkUnavailable, "the server is unreachable"));
    look(*delegate);
  }
  EXPECT_EQ(cloudEntries(), 1);
  // Another error code counts as a change and is reported at once, which makes two.
  database->failNext("account", CloudError(cloud_error_code::notAuthenticated, "the login was refused"));
  look(*delegate);
  EXPECT_EQ(cloudEntries(), 2);
  look(*delegate);  // works
  // The same error as the last one reported, but a look has worked in between, so it is new again
  // and makes three.
  database->failNext("account", CloudError(cloud_error_code::notAuthenticated, "the login was refused"));
  look(*delegate);
  EXPECT_EQ(cloudEntries(), 3) << "reported again after a look that worked";
}

TEST_F(CloudTabrelLinkingTest, TheDiscoveryTimerLooksAgainAndAgain) {
  plant(sealedUnder(ownPhrase));
  auto delegate = launch(false, true, 50ms);  // a short interval instead of a minute
  // The test calls for no look itself, so repeated calls to the server come from the timer.
  EXPECT_TRUE(waitFor([&] { return database->calls("account") >= 3; }));
  EXPECT_TRUE(delegate->settingsModel()->cloudTabrelAvailable());
  delegate->quit();
  // Lets a look already under way finish before the count is taken.
  waitFor([] { return false; }, 100ms);
  const int after = database->calls("account");
  // Four intervals of 50 ms, in which a timer still running would raise the count.
  waitFor([] { return false; }, 200ms);
  EXPECT_EQ(database->calls("account"), after) << "quitting stops the looks";
}

}  // namespace
}  // namespace pellary::app
